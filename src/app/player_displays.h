#pragma once

class CGSensorGraph;
class CMapCtrl;
class CSpeedCtrl;
class CTextParser;
class CVrkPlayer;

// Lets the telemetry displays follow the player: the G-sensor graph, the trace map and the
// speed gauge show what the player reports of the open recording's telemetry, and the map
// knows whether a recording is open. Any display may be null; a display that goes away is
// left out from then on. A later call replaces what an earlier one connected. The parser
// (not owned) reads the lines for the player.
//
// Also binds the player's viewers and returns the check of its media components
// (CVrkPlayer::BindViewers): 1, -1, -2, -3, -4, or 0 when there is nothing to check.
int AttachDisplays(CVrkPlayer* player, CTextParser* parser, CGSensorGraph* gsensorGraph,
                   CMapCtrl* traceMap, CSpeedCtrl* speedGauge);
