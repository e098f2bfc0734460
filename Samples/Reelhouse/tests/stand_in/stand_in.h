// The scripted stand-in for the player control in Reelhouse's headless tests: an in-process server
// with two classes, a player that answers IPlayerControl from a script the test program holds, and
// a control that is hostable but no player. The test registers either class under the player's
// ProgID. The script is the test program's (ReelhouseStandInScript, which the module finds among
// the program's symbols); the player writes every command it is given into the script's log.
#pragma once

#include <string>
#include <vector>

#include "base/guid.h"
#include "automation/automation_types.h"
#include "base/types.h"

struct StandInScript {
    bool answerSeekBlocked = true;  // false: GetSeekBlocked fails without writing its answer
    VARIANT_BOOL seekBlocked = VARIANT_FALSE;
    VARIANT_BOOL tracking = VARIANT_TRUE;
    VARIANT_BOOL seekable = VARIANT_TRUE;
    LONG position = 0;
    LONG duration = 0;
    std::vector<std::string> commands;  // "SetZoom -1", "SetRate 0.5", "SetPosition 400", ...
};

inline constexpr CLSID CLSID_StandInPlayer = {
    0xB7DE7086, 0xBE09, 0x4B40, {0xA0, 0x39, 0x9E, 0xA6, 0xAE, 0x4C, 0xF6, 0x3A}};
inline constexpr char kStandInPlayerClsid[] = "{B7DE7086-BE09-4B40-A039-9EA6AE4CF63A}";
inline constexpr CLSID CLSID_StandInNoPlayer = {
    0x83084BBD, 0x3474, 0x46FA, {0xBD, 0xF5, 0x02, 0x27, 0x4F, 0x44, 0xE7, 0xAF}};
inline constexpr char kStandInNoPlayerClsid[] = "{83084BBD-3474-46FA-BDF5-02274F44E7AF}";
