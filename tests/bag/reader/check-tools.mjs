// quibobag info and export as users run them, judged by the independent
// reader: info's counts and time span are those the reader finds, and
// export's CSV files hold, row for row and cell for cell, the messages the
// reader decodes, under a header row of their fields.
// Usage: node check-tools.mjs QUIBOBAG RUN.mcap CUT.mcap OUT_DIR
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync, rmSync } from "node:fs";
import { Checks, canonical, decoders, definitionsOf, openIndexed, streamRecords } from "./recordings.mjs";

const [quibobag, runPath, cutPath, outDir] = process.argv.slice(2);
const check = new Checks("check-tools");
const run = (args) => spawnSync(quibobag, args, { encoding: "utf8" });

// What the reader finds: per topic its messages, decoded, in file order.
const { reader, close } = await openIndexed(runPath);
const decode = decoders(reader.schemasById);
const byTopic = new Map([...reader.channelsById.values()].map((c) => [c.topic, []]));
for await (const m of reader.readMessages()) {
  const c = reader.channelsById.get(m.channelId);
  byTopic.get(c.topic).push({ logTime: m.logTime, publishTime: m.publishTime, fields: decode.get(c.schemaId)(m.data) });
}
const { messageStartTime: start, messageEndTime: end, messageCount } = reader.statistics;

// info on the complete file.
const info = run(["info", runPath]);
check.that(info.status === 0, `info exit ${info.status}: ${info.stderr}`);
const field = (text, name) => text.match(new RegExp(`^${name}:\\s+(.*)$`, "m"))?.[1];
check.that(field(info.stdout, "state") === "complete", `info state: ${field(info.stdout, "state")}`);
check.that(field(info.stdout, "messages") === `${messageCount}`, `info messages: ${field(info.stdout, "messages")} of ${messageCount}`);
check.that(field(info.stdout, "chunks") === `${reader.chunkIndexes.length}, zstd`, `info chunks: ${field(info.stdout, "chunks")}`);
check.that(field(info.stdout, "duration") === `${(Number(end - start) / 1e9).toFixed(3)} s`, `info duration: ${field(info.stdout, "duration")}`);
check.that(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d{4}$/.test(field(info.stdout, "start") ?? ""), `info start: ${field(info.stdout, "start")}`);
check.that(field(info.stdout, "topics") === `${byTopic.size}`, `info topics: ${field(info.stdout, "topics")}`);
const topicLines = (text) =>
  new Map([...text.matchAll(/^  (\S+)\s+(\S+)\s+(\d+) messages$/gm)].map((m) => [m[1], { type: m[2], count: Number(m[3]) }]));
const listed = topicLines(info.stdout);
for (const c of reader.channelsById.values()) {
  const line = listed.get(c.topic);
  check.that(line?.count === byTopic.get(c.topic).length, `info ${c.topic}: ${line?.count} of ${byTopic.get(c.topic).length}`);
  check.that(line?.type === reader.schemasById.get(c.schemaId).name, `info ${c.topic}: type ${line?.type}`);
}

// info on the copy cut short: what its complete chunks hold.
const cut = await streamRecords(cutPath);
const cutChannels = new Map(cut.records.filter((r) => r.type === "Channel").map((c) => [c.id, c.topic]));
const cutCounts = new Map();
for (const m of cut.records.filter((r) => r.type === "Message")) {
  const topic = cutChannels.get(m.channelId);
  cutCounts.set(topic, (cutCounts.get(topic) ?? 0) + 1);
}
const cutInfo = run(["info", cutPath]);
check.that(cutInfo.status === 0, `info on the cut file: exit ${cutInfo.status}: ${cutInfo.stderr}`);
const cutChunks = cut.records.filter((r) => r.type === "Chunk").length;
check.that(
  new RegExp(`^cut short at byte \\d+ \\(its writer did not finish\\): what its ${cutChunks} complete chunks hold$`).test(field(cutInfo.stdout, "state") ?? ""),
  `info state of the cut file: ${field(cutInfo.stdout, "state")}`,
);
for (const [topic, line] of topicLines(cutInfo.stdout)) {
  check.that(line.count === (cutCounts.get(topic) ?? 0), `info on the cut file, ${topic}: ${line.count} of ${cutCounts.get(topic) ?? 0}`);
}

// export: the header row from the fields, a row per message.
const csvDir = `${outDir}/csv`;
rmSync(csvDir, { recursive: true, force: true });
const exported = run(["export", runPath, "--csv", csvDir]);
check.that(exported.status === 0, `export exit ${exported.status}: ${exported.stderr}`);

function parseCsv(text) {
  const rows = [];
  let row = [], cell = "", quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') cell += c, i++;
      else if (c === '"') quoted = false;
      else cell += c;
    } else if (c === '"') quoted = true;
    else if (c === ",") row.push(cell), (cell = "");
    else if (c === "\r" && text[i + 1] === "\n") row.push(cell), rows.push(row), (row = []), (cell = ""), i++;
    else cell += c;
  }
  return rows;
}

// The columns and cells as the documented rule lays them out, from the
// definitions alone: a field of fixed size is a column (name, name[i],
// name.field), a sequence one column of JSON; a string that a spreadsheet
// would run gets a leading '.
function flatten(definitions, typeName, value, prefix, columns, cells) {
  const type = definitions.find((d) => (d.name ?? "") === typeName);
  for (const f of type.definitions.filter((d) => !d.isConstant)) {
    const name = prefix + f.name;
    const one = (v, n) =>
      f.isComplex ? flatten(definitions, f.type, v, `${n}.`, columns, cells) : (columns.push(n), cells.push(cellOf(f.type, v)));
    if (!f.isArray) one(value?.[f.name], name);
    else if (f.arrayLength !== undefined) for (let i = 0; i < f.arrayLength; i++) one(value?.[f.name]?.[i], `${name}[${i}]`);
    else columns.push(name), cells.push({ json: value && canonical(value[f.name]) });
  }
}
function cellOf(type, v) {
  if (v === undefined) return undefined;
  if (type === "string") return /^[=+\-@\t\r]/.test(v) ? `'${v}` : v;
  if (type === "float64" || type === "float32") return { number: v };
  return String(v);
}
const numberish = (v) => (typeof v === "string" && /^-?\d+$/.test(v) ? Number(v) : v);
const sameJson = (a, b) => JSON.stringify(a, (k, v) => numberish(v)) === JSON.stringify(b, (k, v) => numberish(v));

for (const c of reader.channelsById.values()) {
  const path = `${csvDir}/${c.topic.replace(/^\//, "").replaceAll("/", "_")}.csv`;
  if (!check.that(existsSync(path), `no ${path}`)) continue;
  check.that(exported.stdout.includes(`${path}: ${byTopic.get(c.topic).length} rows\n`), `export said: ${exported.stdout}`);
  const schema = reader.schemasById.get(c.schemaId);
  const definitions = definitionsOf(schema);
  definitions[0].name ??= "";
  const header = ["log_time", "publish_time"];
  flatten(definitions, "", undefined, "", header, []);
  const rows = parseCsv(readFileSync(path, "utf8"));
  check.that(JSON.stringify(rows[0]) === JSON.stringify(header), `${path}: header ${rows[0]}, not ${header}`);
  check.that(rows.length - 1 === byTopic.get(c.topic).length, `${path}: ${rows.length - 1} rows of ${byTopic.get(c.topic).length}`);
  let wrong = 0;
  byTopic.get(c.topic).forEach((m, i) => {
    const row = rows[i + 1] ?? [];
    const cells = [];
    flatten(definitions, "", m.fields, "", [], cells);
    const ok =
      row.length === cells.length + 2 &&
      row[0] === `${m.logTime}` &&
      row[1] === `${m.publishTime}` &&
      cells.every((want, k) => {
        const got = row[k + 2];
        if (typeof want !== "object") return got === want;
        if ("number" in want) return Number(got) === want.number;
        return sameJson(canonical(JSON.parse(got)), want.json);
      });
    if (!ok && wrong++ < 3) check.that(false, `${path} row ${i + 1}: ${row} for ${JSON.stringify(canonical(m.fields))}`);
  });
  check.that(wrong === 0, `${path}: ${wrong} rows unlike their messages`);
}
await close();
check.end();
