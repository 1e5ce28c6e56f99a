#pragma once

#include <QString>
#include <vector>

#include "skin/skin_dialog.h"
#include "trips/trip_statistics.h"

class CSkinListCtrl;
class CTripView;

// The playing trip's figures and moments, a window of its own beside the main window. It
// follows the trip as it plays and as its reading comes back; a double-click on a moment goes
// there. Its texts come from its description ("trip.xml" in the default skin).
class CTripSummaryDlg : public CSkinDialog {
    Q_OBJECT
public:
    CTripSummaryDlg(const QString& descriptionName, CTripView* view, bool imperial,
                    QWidget* parent = nullptr);
    ~CTripSummaryDlg() override;

    // Fills the lists from the view's playing trip.
    void Update();
    void OnClose();
    void OnMomentDoubleClick(int item, int subItem);
    // The moments the list shows, in its order.
    const std::vector<TripMoment>& Moments() const { return moments_; }

protected:
    bool OnInitDialog() override;

private:
    CSkinListCtrl* List(const char* name) const;

    QString descriptionName_;
    CTripView* view_;
    bool imperial_;
    int trip_ = -1;
    std::vector<TripMoment> moments_;
};
