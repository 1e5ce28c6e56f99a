/*
 * Carries the player's telemetry signals to up to three displays, so that samples, speed readings
 * and track points go from the player into those that were given. One function per display
 * connects its lambdas with a shared child object of the player as their context, and that child's
 * lifetime decides how long they stay connected. Attaching drops the previous child, makes a new
 * one, connects the displays, and only then gives the player its parser and binds its viewers.
 */
#include "app/player_displays.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <vector>

#include "playback/vrk_player.h"
#include "telemetry/gsensor_graph.h"
#include "telemetry/map_ctrl.h"
#include "telemetry/speed_ctrl.h"

namespace {

// The connections of one attach live with this child of the player: deleting it ends them.
const QString kLinksName = QStringLiteral("telemetry display links");

void FollowWithGSensorGraph(CVrkPlayer* player, QObject* links, CGSensorGraph* display) {
    // The connections hang on the player's child, not on the graph, so they can outlast it. The
    // QPointer turns null when the graph is destroyed, which is why the lambdas test it first.
    const QPointer<CGSensorGraph> graph(display);
    QObject::connect(player, &CVrkPlayer::TelemetryCleared, links, [graph] {
        if (graph) {
            graph->Reset();
            graph->update();
        }
    });
    QObject::connect(player, &CVrkPlayer::TelemetryArrived, links,
                     [graph](const CVrkPlayer::TelemetryBatch& batch) {
                         if (!graph) {
                             return;
                         }
                         for (const GSensorSample& sample : batch.samples) {
                             graph->AppendSample(sample);
                         }
                         // One repaint request for the whole batch: 50 samples ask for one, not
                         // 50.
                         graph->update();
                     });
}

void FollowWithSpeedGauge(CVrkPlayer* player, QObject* links, CSpeedCtrl* display) {
    const QPointer<CSpeedCtrl> speed(display);
    QObject::connect(player, &CVrkPlayer::TelemetryCleared, links, [speed] {
        if (speed) {
            speed->Clear();
            speed->Blank();
            speed->update();
        }
    });
    QObject::connect(player, &CVrkPlayer::TelemetryArrived, links,
                     [speed](const CVrkPlayer::TelemetryBatch& batch) {
                         if (!speed) {
                             return;
                         }
                         for (const auto& reading : batch.speeds) {
                             // Readings go in by the batch's order; ofFix alone picks which of the
                             // two add calls takes the item.
                             if (reading.ofFix) {
                                 speed->AddGpsItem(reading.item);
                             } else {
                                 speed->AddDateTimeRecord(reading.item);
                             }
                         }
                     });
    QObject::connect(player, &CVrkPlayer::TelemetryEnded, links,
                     [speed](const CSpeedItem& closing) {
                         if (speed) {
                             speed->AppendItem(closing);
                         }
                     });
}

void FollowWithTraceMap(CVrkPlayer* player, QObject* links, CMapCtrl* display) {
    const QPointer<CMapCtrl> map(display);
    QObject::connect(player, &CVrkPlayer::RecordingOpened, links, [map](bool telemetryPending) {
        if (map) {
            map->hasRecording = true;
            map->SetTelemetryPending(telemetryPending);
        }
    });
    // Closing clears the pending state too, so a recording closed before its TelemetryEnded does
    // not leave the map waiting.
    QObject::connect(player, &CVrkPlayer::RecordingClosed, links, [map] {
        if (map) {
            map->hasRecording = false;
            map->SetTelemetryPending(false);
        }
    });
    // The signal carries a closing speed item; Qt lets a slot take fewer arguments, and the map
    // needs only the moment.
    QObject::connect(player, &CVrkPlayer::TelemetryEnded, links, [map] {
        if (map) {
            map->SetTelemetryPending(false);
        }
    });
    QObject::connect(player, &CVrkPlayer::TrackCleared, links, [map] {
        if (map) {
            map->Reset();
        }
    });
    QObject::connect(player, &CVrkPlayer::TrackArrived, links,
                     [map](const std::vector<CVrkPlayer::TrackPoint>& points) {
                         if (!map) {
                             return;
                         }
                         for (const CVrkPlayer::TrackPoint& point : points) {
                             map->AddPoint(point.timeMs, point.latitude, point.longitude);
                         }
                     });
    QObject::connect(player, &CVrkPlayer::TrackUpdated, links, [map] {
        // Points are added whatever drawLine says; the flag holds back only the drawing.
        if (map && map->drawLine) {  // as the skin says
            map->DrawTrack();
        }
    });
}

}  // namespace

int AttachDisplays(CVrkPlayer* player, CTextParser* parser, CGSensorGraph* gsensorGraph,
                   CMapCtrl* traceMap, CSpeedCtrl* speedGauge) {
    if (player == nullptr) {
        return 0;
    }
    // On a first attach findChild gives null, and deleting null does nothing. Later the old child
    // goes with its connections; otherwise a display attached twice would get each batch twice.
    delete player->findChild<QObject*>(kLinksName, Qt::FindDirectChildrenOnly);
    auto* links = new QObject(player);
    links->setObjectName(kLinksName);
    if (gsensorGraph != nullptr) {
        FollowWithGSensorGraph(player, links, gsensorGraph);
    }
    if (speedGauge != nullptr) {
        FollowWithSpeedGauge(player, links, speedGauge);
    }
    if (traceMap != nullptr) {
        FollowWithTraceMap(player, links, traceMap);
    }
    // Runs after the connections, so what the player reports from here on reaches the displays,
    // and also when all three are null.
    player->SetTelemetryParser(parser);
    return player->BindViewers();
}
