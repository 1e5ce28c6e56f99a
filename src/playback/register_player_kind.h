#pragma once

// Adds the player control (kind 17) to the skin's control kind table, so descriptions can
// create it with its graph slots and viewers. Calling it again changes nothing.
void RegisterPlayerControlKind();
