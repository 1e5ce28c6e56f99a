#pragma once

// Adds the speed gauge (kind 5) and the G-sensor graph (kind 8) to the skin's control kind
// table, so descriptions can create them. Calling it again changes nothing.
void RegisterTelemetryControlKinds();
