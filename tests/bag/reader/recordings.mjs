// What the checks of quibobag's recordings share: Foxglove's MCAP reader
// (@mcap/core) on a file, ROS 2's .msg parser and CDR reader
// (@foxglove/rosmsg, @foxglove/rosmsg2-serialization) per schema, and the
// canonical form in which decoded messages and the test's samples compare.
import { open, readFile } from "node:fs/promises";
import { McapIndexedReader, McapStreamReader } from "@mcap/core";
import { FileHandleReadable } from "@mcap/nodejs";
import { parse } from "@foxglove/rosmsg";
import { MessageReader } from "@foxglove/rosmsg2-serialization";
import * as zstd from "@foxglove/wasm-zstd";

await zstd.isLoaded;
export const decompressHandlers = {
  zstd: (data, size) => zstd.decompress(data, Number(size)),
};

// The indexed reader: the file's footer, summary and indexes.
export async function openIndexed(path) {
  const handle = await open(path, "r");
  const reader = await McapIndexedReader.Initialize({
    readable: new FileHandleReadable(handle),
    decompressHandlers,
  });
  return { reader, close: () => handle.close() };
}

// Every record of a file read from its start, as a stream; for a file cut
// short, those before the cut (and whether the stream ended cleanly).
export async function streamRecords(path) {
  const stream = new McapStreamReader({ decompressHandlers, validateCrcs: true, includeChunks: true });
  stream.append(new Uint8Array(await readFile(path)));
  const records = [];
  for (let record; (record = stream.nextRecord()); ) records.push(record);
  return { records, done: stream.done() };
}

export function definitionsOf(schema) {
  if (schema.encoding !== "ros2msg") throw new Error(`schema ${schema.name}: ${schema.encoding}`);
  return parse(new TextDecoder().decode(schema.data), { ros2: true });
}

// A decoder per schema id; each decode checks that the message takes its
// whole length but CDR's padding to four bytes.
export function decoders(schemasById) {
  const byId = new Map();
  for (const [id, schema] of schemasById) {
    const reader = new MessageReader(definitionsOf(schema));
    byId.set(id, (data) => {
      const message = reader.readMessage(data);
      const unread = data.byteLength - reader.lastReadByteLength();
      if (unread > 3) throw new Error(`${schema.name}: ${unread} bytes left after the message`);
      return message;
    });
  }
  return byId;
}

// Plain values in a stable form: bigints as decimal strings, typed arrays
// as arrays, keys sorted.
export function canonical(value) {
  if (typeof value === "bigint") return value.toString();
  if (ArrayBuffer.isView(value)) return Array.from(value, canonical);
  if (Array.isArray(value)) return value.map(canonical);
  if (value && typeof value === "object") {
    return Object.fromEntries(
      Object.keys(value)
        .sort()
        .map((k) => [k, canonical(value[k])]),
    );
  }
  return value;
}

export const key = (value) => JSON.stringify(canonical(value));

// The test's samples: the bus's topics, those it compares, and per topic
// each sample's key with whether a recording must hold it.
export async function expectedSamples(path) {
  const lines = (await readFile(path, "utf8")).split("\n").filter((l) => l.length > 0);
  const { topics, compared } = JSON.parse(lines[0]);
  const byTopic = new Map(topics.map((t) => [t, []]));
  for (const line of lines.slice(1)) {
    const { topic, must, fields } = JSON.parse(line);
    byTopic.get(topic).push({ key: key(fields), must, fields });
  }
  return { topics, compared, byTopic };
}

// Collects failures and tells them at the end.
export class Checks {
  constructor(name) {
    this.name = name;
    this.failures = [];
    this.passed = 0;
  }
  that(condition, what) {
    if (condition) this.passed++;
    else this.failures.push(what);
    return condition;
  }
  end() {
    for (const f of this.failures.slice(0, 40)) console.log(`FAILED: ${f}`);
    const all = this.passed + this.failures.length;
    console.log(
      this.failures.length === 0
        ? `${this.name}: all ${all} checks hold`
        : `${this.name}: ${this.failures.length} of ${all} checks do not hold`,
    );
    process.exit(this.failures.length === 0 ? 0 : 1);
  }
}
