// What a screen reader says of the command panel's argument rows: the name of a row's value
// box or list ("Argument 2: Range"), of its help box, and what the value box accepts. The
// panel sets them whenever the selected command changes; no widget here.
#pragma once
#include "CommandSetModel.h"

#include <QString>

class CArgumentNames {
public:
    CArgumentNames() = delete;

    // Row 0 or 1. "Argument 2: Range" from the argument's description; "Argument 2" when the
    // row holds no argument or the description is empty.
    static QString ValueName(int row, const CCommandArgument* arg);
    // The box beside the value that shows the argument's (or the chosen entry's) help.
    static QString HelpName(int row);
    // What the value takes: "Whole number from 1 to 4", "Number of at least -40",
    // "Text of 1 to 16 characters", "One of 3 entries"; empty without an argument.
    static QString ValueDescription(const CCommandArgument* arg);
};
