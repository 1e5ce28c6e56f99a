#pragma once

#include <QChar>
#include <QRect>
#include <QString>
#include <QWidget>

class QLineEdit;
class QProxyStyle;
class CSpinButtonCtrl;

// The edit box of the skinned windows: a container holding a one-line edit and, in numeric
// mode, an up-down button that steps a whole number within a range. Text changes reach the
// parent as EN_CHANGE commands carrying this container, so the receiver reads the text here.
class CEditEx : public QWidget {
    Q_OBJECT
public:
    explicit CEditEx(QWidget* parent = nullptr);
    ~CEditEx() override;

    void SetRange(int minimum, int maximum);
    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }
    void SetSpinOn(bool on);
    bool SpinOn() const { return spinOn_; }
    // Shows the number only in numeric mode and only when it lies in the range.
    void SetValue(int number);

    void SetText(const QString& text);
    QString Text() const;
    void SetReadOnly(bool on);
    bool ReadOnly() const;
    // A null character shows the text plainly again.
    void SetPasswordChar(QChar mask);
    QChar PasswordChar() const { return passwordChar_; }
    void SetLimitText(int maximumCharacters);
    void SetTextAlignment(Qt::Alignment align);
    void SetBorder(bool on);

    QLineEdit* Edit() const { return edit_; }
    CSpinButtonCtrl* Spin() const { return spin_; }
    QRect EditRect() const { return editRect_; }
    QRect SpinRect() const { return spinRect_; }

    // A text read as the platform reads a whole number: leading blanks, a sign, digits up to
    // the first other character; anything else reads as 0.
    static int ParseNumber(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Layout();
    void OnSpinDelta(int delta);

    int minimum_ = 0;
    int maximum_ = 0;
    QRect editRect_;
    QRect spinRect_;
    bool spinOn_ = false;
    QChar passwordChar_;
    QLineEdit* edit_;
    CSpinButtonCtrl* spin_;
    QProxyStyle* maskStyle_ = nullptr;
};
