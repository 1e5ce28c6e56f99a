#pragma once

#include <QObject>
#include <list>
#include <memory>
#include <thread>

class CGraphCore;

// Tears ended graphs down off the user-interface thread: stopping a pipeline joins its
// streaming threads, which takes long enough to hold up the next recording's first picture.
// The graph object itself goes on the thread it lives in, once its pipeline has stopped.
class CGraphRetirement : public QObject {
    Q_OBJECT
public:
    explicit CGraphRetirement(QObject* parent = nullptr);
    ~CGraphRetirement() override;

    void Retire(std::unique_ptr<CGraphCore> core);
    int Pending() const { return static_cast<int>(retired_.size()); }

private:
    struct Retired {
        std::unique_ptr<CGraphCore> core;
        std::thread stopper;
    };
    void Finish(Retired* retired);

    std::list<Retired> retired_;
};
