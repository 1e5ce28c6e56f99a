#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "skin/skin_dialog.h"
#include "trips/trip_statistics.h"

class CRecordingTrips;
class CSkinListCtrl;

// The playing trip's figures and moments, a window of its own beside the main window. It shows
// what it is given as the trip plays and as its reading comes back; a double-click on a moment
// goes there through `goTo` (the trip, the time in it). Its texts come from its description
// ("trip.xml" in the default skin).
class CTripSummaryDlg : public CSkinDialog {
    Q_OBJECT
public:
    using GoTo = std::function<void(int trip, int64_t tripOffsetMs)>;

    CTripSummaryDlg(const QString& descriptionName, bool imperial, GoTo goTo,
                    QWidget* parent = nullptr);
    ~CTripSummaryDlg() override;

    // Fills the lists with trip `trip` of `trips` (-1: none plays) and its `moments`.
    void Update(const CRecordingTrips& trips, int trip, std::vector<TripMoment> moments);
    void OnClose();
    // Distances and speeds in miles from the next Update on.
    void SetImperial(bool imperial) { imperial_ = imperial; }
    void OnMomentDoubleClick(int item, int subItem);
    // The moments the list shows, in its order.
    const std::vector<TripMoment>& Moments() const { return moments_; }

protected:
    bool OnInitDialog() override;

private:
    CSkinListCtrl* List(const char* name) const;

    QString descriptionName_;
    bool imperial_;
    GoTo goTo_;
    int trip_ = -1;
    std::vector<TripMoment> moments_;
};
