// quibobag export --csv: one CSV file per topic of a recording, with a
// header row, decoded by the schema the recording carries (so a recording
// of an older or newer bus exports as it was).
#pragma once

#include <string>
#include <string_view>

#include "options.h"

namespace bag {

int exportCsv(const Options &options);

// One cell as RFC 4180 writes it: quoted when it holds a comma, a quote, a
// line end or edge spaces. A string field's value that a spreadsheet would
// run as a formula (starting with = + - @, a tab or a carriage return) gets
// a leading ' when guardFormula.
std::string csvCell(std::string_view text, bool guardFormula);

// The file name of a topic's CSV: "/quibolink/robot_state" is
// "quibolink_robot_state.csv"; only letters, digits, '.', '_' and '-', so
// that no topic name of a recording reaches beyond the folder.
std::string csvFileName(std::string_view topic);

}  // namespace bag
