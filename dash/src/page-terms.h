// The page's words and colours that follow from the dashboard's own rules:
// each alarm's text and class in the order that the alarm list sorts them,
// the names of the link states, and the colour steps of link quality (the
// lowest one the alarm's threshold). The hello carries them, so that the
// page holds no copy of them.
#pragma once

#include "json-text.h"

namespace dash {

// Writes them as members of the hello's object:
//
//   "alarms":[{"bit":8,"class":"","text":"claimed twice: {claims}"},
//             {"bit":4,"class":"silent","text":"no report for {age}",
//              "beforeReport":"no report yet ({age})"},...],
//   "stationAlarms":[{"bit":1,"text":"station {name} on {host} gone at {since}"},...],
//   "linkStates":{"0":"down",...},
//   "quality":[{"from":90,"class":"q-good","colour":"green"},...]
//
// In a text, {name} stands for the tile's (or station's) member of that
// name as the page shows it; "beforeReport" is the text for a robot that never reported. A
// tile takes the class of the first quality step whose "from" its quality
// reaches.
void writePageTerms(JsonText &json);

}  // namespace dash
