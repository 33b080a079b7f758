// The independent judge of a recording of quibobag's: Foxglove's MCAP reader
// opens it by its footer, summary and indexes as ROS 2 tools and Foxglove
// do, decodes every message of every topic with ROS 2's message libraries,
// and compares each with what the test saw the bridges and itself publish.
// A copy cut short by killing its recorder must still give what its
// complete chunks hold.
// Usage: node check-recording.mjs RUN.mcap EXPECTED.jsonl CUT.mcap CUT-EXPECTED.json
import { readFile } from "node:fs/promises";
import {
  Checks,
  canonical,
  decoders,
  expectedSamples,
  key,
  openIndexed,
  streamRecords,
} from "./recordings.mjs";

const [runPath, expectedPath, cutPath, cutExpectedPath] = process.argv.slice(2);
const check = new Checks("check-recording");
const expected = await expectedSamples(expectedPath);
check.that(expected.compared.length >= 5, `the test compares only ${expected.compared}`);

const { reader, close } = await openIndexed(runPath);
check.that(reader.header.profile === "ros2", `profile ${reader.header.profile}`);
check.that(reader.header.library.startsWith("quibobag "), `library ${reader.header.library}`);
const channels = [...reader.channelsById.values()];
check.that(
  JSON.stringify(channels.map((c) => c.topic).sort()) === JSON.stringify([...expected.topics].sort()),
  `channels ${channels.map((c) => c.topic)} for the bus's topics ${expected.topics}`,
);
for (const c of channels) {
  const schema = reader.schemasById.get(c.schemaId);
  check.that(c.messageEncoding === "cdr", `${c.topic}: message encoding ${c.messageEncoding}`);
  check.that(schema?.encoding === "ros2msg", `${c.topic}: schema encoding ${schema?.encoding}`);
  check.that(/^quibolink\/msg\/[A-Za-z]+$/.test(schema?.name), `${c.topic}: schema ${schema?.name}`);
  const qos = c.metadata.get("offered_qos_profiles") ?? "";
  check.that(/reliability: [12]\n/.test(qos) && /durability: [12]\n/.test(qos), `${c.topic}: QoS ${qos}`);
}
check.that(reader.chunkIndexes.length >= 3, `${reader.chunkIndexes.length} chunks in about 4 s`);
for (const index of reader.chunkIndexes) {
  check.that(index.compression === "zstd", `chunk compression ${index.compression}`);
  check.that(index.messageIndexOffsets.size > 0, "a chunk without message indexes");
}

// Every message, by the indexes, decoded.
const decode = decoders(reader.schemasById);
const recorded = new Map(channels.map((c) => [c.topic, []]));
let previousLogTime = 0n;
let ordered = true;
for await (const m of reader.readMessages()) {
  const channel = reader.channelsById.get(m.channelId);
  try {
    recorded.get(channel.topic).push({ logTime: m.logTime, fields: decode.get(channel.schemaId)(m.data) });
  } catch (e) {
    check.that(false, `${channel.topic}: message ${m.sequence}: ${e.message}`);
  }
  ordered &&= m.logTime >= previousLogTime;
  previousLogTime = m.logTime;
}
check.that(ordered, "messages out of their log time order");
const total = [...recorded.values()].reduce((n, list) => n + list.length, 0);
check.that(reader.statistics?.messageCount === BigInt(total), `statistics ${reader.statistics?.messageCount} of ${total}`);
for (const c of channels) {
  check.that(
    reader.statistics?.channelMessageCounts.get(c.id) === BigInt(recorded.get(c.topic).length),
    `${c.topic}: statistics count ${reader.statistics?.channelMessageCounts.get(c.id)}`,
  );
}

// Seeking: a time window and a topic, through the indexes alone.
const all = [...recorded.values()].flat();
const start = reader.statistics.messageStartTime, end = reader.statistics.messageEndTime;
const from = start + (end - start) / 3n, to = start + (2n * (end - start)) / 3n;
let inWindow = 0;
for await (const m of reader.readMessages({ startTime: from, endTime: to, topics: ["/quibolink/station"] })) {
  check.that(m.logTime >= from && m.logTime <= to, "a message outside the window asked for");
  inWindow++;
}
const stationsInWindow = recorded.get("/quibolink/station").filter((m) => m.logTime >= from && m.logTime <= to);
check.that(inWindow === stationsInWindow.length && inWindow > 0, `${inWindow} stations in the window, ${stationsInWindow.length} by the full read`);
await close();

// Each message is one the test saw; what it must hold, it holds.
function compareWith(topic, messages, where) {
  if (!expected.compared.includes(topic)) return;
  const seen = new Set(expected.byTopic.get(topic).map((s) => s.key));
  let strangers = 0;
  for (const m of messages) {
    if (!seen.has(key(m.fields))) {
      if (strangers++ < 3) check.that(false, `${where} ${topic}: not seen on the bus: ${key(m.fields)}`);
    }
  }
  check.that(strangers === 0, `${where} ${topic}: ${strangers} messages not seen on the bus`);
}
for (const [topic, messages] of recorded) compareWith(topic, messages, "run.mcap");
for (const [topic, samples] of expected.byTopic) {
  const keys = new Set(recorded.get(topic).map((m) => key(m.fields)));
  const missing = samples.filter((s) => s.must && !keys.has(s.key));
  check.that(missing.length === 0, `run.mcap ${topic}: ${missing.length} of its samples missing, e.g. ${missing[0]?.key}`);
}
check.that(recorded.get("/quibolink/robot_command").length >= 30, "the test's 30 commands");
check.that(recorded.get("/quibolink/delivery_request").length >= 15, "the test's 15 requests");
check.that(recorded.get("/quibolink/delivery_result").length >= 15, "their 15 results");

// Each robot's reports, from its first recorded to its last: none missing.
const reportsOf = (states) => {
  const byRobot = new Map();
  for (const s of states) {
    const robot = `${s.station}/${s.address}`;
    if (!byRobot.has(robot)) byRobot.set(robot, []);
    byRobot.get(robot).push(BigInt(s.reports));
  }
  return byRobot;
};
const recordedReports = reportsOf(recorded.get("/quibolink/robot_state").map((m) => canonical(m.fields)));
const seenReports = reportsOf(expected.byTopic.get("/quibolink/robot_state").map((s) => s.fields));
check.that(recordedReports.size === 40, `${recordedReports.size} robots recorded of 2 stations of 20`);
for (const [robot, reports] of recordedReports) {
  const first = reports[0], last = reports[reports.length - 1];
  const have = new Set(reports);
  const gaps = (seenReports.get(robot) ?? []).filter((r) => BigInt(r) >= first && BigInt(r) <= last && !have.has(BigInt(r)));
  check.that(gaps.length === 0, `${robot}: reports ${gaps.slice(0, 5)} seen on the bus but not recorded`);
  check.that(last - first > 20n, `${robot}: only reports ${first}..${last} in about 4 s`);
}

// The same file read as a stream, CRCs checked, to its footer.
const run = await streamRecords(runPath);
const runTypes = new Set(run.records.map((r) => r.type));
check.that(run.done, "run.mcap does not end cleanly as a stream");
check.that(["Header", "DataEnd", "Footer", "Statistics", "ChunkIndex", "SummaryOffset", "MessageIndex"].every((t) => runTypes.has(t)), `records ${[...runTypes]}`);
check.that(run.records.filter((r) => r.type === "Message").length === total, "the stream's message count");

// The copy whose recorder was killed: its complete chunks, read as a stream.
const { messagesWritten } = JSON.parse(await readFile(cutExpectedPath, "utf8"));
const cut = await streamRecords(cutPath);
check.that(!cut.done && !cut.records.some((r) => r.type === "Footer"), "cut.mcap has no end");
const cutSchemas = new Map(cut.records.filter((r) => r.type === "Schema").map((s) => [s.id, s]));
const cutChannels = new Map(cut.records.filter((r) => r.type === "Channel").map((c) => [c.id, c]));
const cutDecode = decoders(cutSchemas);
const cutMessages = new Map([...cutChannels.values()].map((c) => [c.topic, []]));
for (const m of cut.records.filter((r) => r.type === "Message")) {
  const channel = cutChannels.get(m.channelId);
  try {
    cutMessages.get(channel.topic).push({ fields: cutDecode.get(channel.schemaId)(m.data) });
  } catch (e) {
    check.that(false, `cut.mcap ${channel.topic}: ${e.message}`);
  }
}
const cutTotal = [...cutMessages.values()].reduce((n, list) => n + list.length, 0);
check.that(cutTotal >= messagesWritten && messagesWritten > 0, `cut.mcap: ${cutTotal} messages, its recorder said ${messagesWritten} were written`);
for (const [topic, messages] of cutMessages) compareWith(topic, messages, "cut.mcap");

console.log(`run.mcap: ${total} messages on ${channels.length} topics in ${reader.chunkIndexes.length} chunks; cut.mcap: ${cutTotal} in its complete chunks`);
check.end();
