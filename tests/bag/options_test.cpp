// quibobag's command line, and the names and cells of its CSV files.
#include "options.h"

#include <gtest/gtest.h>

#include "bus-topics.h"
#include "csv-export.h"

namespace {

// Puts the program's name in front, as in a real argv, so that the tests list only what a user
// types. args is a copy, so the insertion leaves the caller's list alone. No null pointer ends the
// array, so the parser has to go by the count.
bool parse(std::vector<const char *> args, bag::Options &options, std::string &error) {
  args.insert(args.begin(), "quibobag");
  return bag::parseCommandLine(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(Options, ReadEachCommandsOwnOptions) {
  bag::Options o;
  std::string error;
  // --topics takes the words after it up to the next option. The names are kept as typed, short or
  // long; selectTopics is what resolves them.
  ASSERT_TRUE(parse({"record", "-o", "run.mcap", "--topics", "robot_state", "/quibolink/station",
                     "--duration", "2.5"},
                    o, error))
      << error;
  EXPECT_EQ(o.command, bag::Command::kRecord);
  EXPECT_EQ(o.file, "run.mcap");
  EXPECT_EQ(o.topics, (std::vector<std::string>{"robot_state", "/quibolink/station"}));
  EXPECT_EQ(o.durationS, 2.5);

  // Reset before each parse, so that a value from the command before cannot pass for one just
  // read.
  o = {};
  ASSERT_TRUE(parse({"play", "run.mcap", "--rate=4", "--loop", "--topics=station"}, o, error))
      << error;
  EXPECT_EQ(o.command, bag::Command::kPlay);
  EXPECT_EQ(o.file, "run.mcap");
  EXPECT_EQ(o.rate, 4);
  EXPECT_TRUE(o.loop);
  EXPECT_EQ(o.topics, (std::vector<std::string>{"station"}));

  o = {};
  ASSERT_TRUE(parse({"export", "run.mcap", "--csv", "out"}, o, error)) << error;
  EXPECT_EQ(o.csvDir, "out");
  o = {};
  ASSERT_TRUE(parse({"info", "run.mcap"}, o, error)) << error;
  EXPECT_EQ(o.command, bag::Command::kInfo);
  o = {};
  ASSERT_TRUE(parse({"record"}, o, error)) << error;
  // record may go without a file, while play without one is an error.
  EXPECT_TRUE(o.file.empty()) << "a name of the time is made";
  o = {};
  ASSERT_TRUE(parse({"--help"}, o, error));
  EXPECT_TRUE(o.help);
}

TEST(Options, RefuseWhatIsWrongAndSayWhat) {
  // An option known to one command is still unknown to another: --rate belongs to play and is
  // refused by record. Numbers are checked for range as well as form, so 1e9 reads as a number but
  // exceeds the limit of 1000.
  const struct {
    std::vector<const char *> args;
    const char *error;
  } cases[] = {
      {{}, "a command is missing"},
      {{"replay"}, "unknown command 'replay'"},
      {{"record", "--rate", "2"}, "record: unknown argument '--rate'"},
      {{"record", "--duration", "0"}, "--duration: seconds, more than 0"},
      {{"record", "--duration", "soon"}, "--duration: seconds"},
      {{"record", "-o"}, "-o: a value is missing"},
      {{"record", "--topics"}, "--topics: a topic is missing"},
      {{"record", "run.mcap"}, "record: unknown argument 'run.mcap'"},
      {{"play"}, "play: the recording's FILE is missing"},
      {{"play", "a.mcap", "b.mcap"}, "play: unknown argument 'b.mcap'"},
      {{"play", "a.mcap", "--rate", "0"}, "--rate: a speed above 0"},
      {{"play", "a.mcap", "--rate", "1e9"}, "--rate: a speed above 0, at most 1000"},
      {{"play", "a.mcap", "--csv", "x"}, "play: unknown argument '--csv'"},
      {{"export", "a.mcap"}, "export: --csv DIR is missing"},
      {{"info", "a.mcap", "--loop"}, "info: unknown argument '--loop'"},
  };
  for (const auto &c : cases) {
    bag::Options o;
    std::string error;
    EXPECT_FALSE(parse(c.args, o, error)) << c.error;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.error << ": " << error;
  }
}

TEST(Options, TopicsByShortRos2OrDdsNameInTheBussOrder) {
  std::vector<bag::BusTopic> selected;
  std::string error;
  // The second entry holds two names joined by a comma, so entries are split as well as listed.
  // The three spellings lead to short names, and the result follows the order of busTopics, not
  // that of the request.
  ASSERT_TRUE(bag::selectTopics({"station", "/quibolink/robot_state,rt/quibolink/delivery_result"},
                                selected, error))
      << error;
  std::vector<std::string> names;
  for (const bag::BusTopic &t : selected) names.push_back(t.shortName);
  EXPECT_EQ(names, (std::vector<std::string>{"robot_state", "delivery_result", "station"}));
  // No names at all means every topic, and the three selected before must be replaced, not added
  // to.
  ASSERT_TRUE(bag::selectTopics({}, selected, error));
  EXPECT_EQ(selected.size(), bag::busTopics().size());
  EXPECT_FALSE(bag::selectTopics({"robot_states"}, selected, error));
  // Built from busTopics so that the expected message keeps up when a topic is added.
  std::string all;
  for (const bag::BusTopic &t : bag::busTopics()) all += " " + t.shortName;
  EXPECT_EQ(error, "no topic 'robot_states'; the topics:" + all);
  // A lone comma holds only empty names and is an error, unlike the empty list above that selects
  // everything.
  EXPECT_FALSE(bag::selectTopics({","}, selected, error));
  EXPECT_EQ(error, "--topics names no topic");
}

TEST(Csv, CellsAreQuotedAsRfc4180AndStringsGuardedAgainstFormulas) {
  // The apostrophe goes in before the quoting: =HYPERLINK("x") first becomes '=HYPERLINK("x"),
  // then is quoted with its inner quotes doubled. Without the guard -5 stays a plain number.
  const struct {
    const char *text;
    bool guard;
    const char *cell;
  } cases[] = {
      {"lab-a", true, "lab-a"},
      {"a,b", false, "\"a,b\""},
      {"say \"hi\"", true, "\"say \"\"hi\"\"\""},
      {"two\nlines", true, "\"two\nlines\""},
      {" edge", true, "\" edge\""},
      {"=HYPERLINK(\"x\")", true, "\"'=HYPERLINK(\"\"x\"\")\""},
      {"+1", true, "'+1"},
      {"-5", true, "'-5"},
      {"-5", false, "-5"},
      {"@sum", true, "'@sum"},
      {"", true, ""},
  };
  for (const auto &c : cases) EXPECT_EQ(bag::csvCell(c.text, c.guard), c.cell) << c.text;
}

TEST(Csv, FileNamesStayInTheirFolder) {
  EXPECT_EQ(bag::csvFileName("/quibolink/robot_state"), "quibolink_robot_state.csv");
  EXPECT_EQ(bag::csvFileName("rt/quibolink/station"), "quibolink_station.csv");
  // The leading slash is dropped and the others become underscores, leaving .._.._etc_passwd; a
  // name that would start with a dot, or be empty, gets "topic" in front. So no separator is left
  // and the name cannot climb out of the folder.
  EXPECT_EQ(bag::csvFileName("/../../etc/passwd"), "topic.._.._etc_passwd.csv");
  EXPECT_EQ(bag::csvFileName(".."), "topic...csv");
  EXPECT_EQ(bag::csvFileName("/"), "topic.csv");
  EXPECT_EQ(bag::csvFileName("a b\\c"), "a_b_c.csv");
}

}  // namespace
