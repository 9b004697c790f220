#!/usr/bin/env node
// Writes the stored mapping-table texts of tables/ from the Windows code-page mappings carried
// by the pinned `codepage` package (20127 is plain ASCII and is built here).
//
// Stored text: the flag "c", then base64 of an 8-byte header (magic 0xB394A7E1 and the unpacked
// length, both little-endian) followed by one bzip2 stream of the table data. The table data is
// an ASCII-flag byte ("a" when bytes 01-7F and units U+0001-U+007F map to themselves, else "x"),
// a format byte ("u" delta lists, "d" patch) and the body. Each text is written as pieces, one a
// line: the first piece 401 characters (flag included), the others at most 400.
//
// Reproducible: the same package version and the same `bzip2` command (1.0.8, -9) give the same
// bytes. Usage: node generate.js [outdir]   (default: ../../tables)
'use strict';

const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const cptable = require('codepage/cptable.js');

const SINGLE_BYTE = [
  37, 437, 500, 708, 720, 737, 775, 850, 852, 855, 857, 858, 860, 861, 862, 863, 864, 865, 866,
  869, 870, 874, 875, 1026, 1047, 1140, 1141, 1142, 1143, 1144, 1145, 1146, 1147, 1148, 1149,
  1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 10000, 10004, 10005, 10006, 10007, 10010,
  10017, 10021, 10029, 10079, 10081, 10082, 20105, 20106, 20107, 20108, 20127, 20261, 20269,
  20273, 20277, 20278, 20280, 20284, 20285, 20290, 20297, 20420, 20423, 20424, 20838, 20866,
  20871, 20880, 20905, 20924, 21025, 21866, 28591, 28592, 28593, 28594, 28595, 28596, 28597,
  28598, 28599, 28603, 28605, 38598,
];
// 10001 is stored as a patch against the 932 text.
const DOUBLE_BYTE = [932, 936, 949, 950, 1361, 51932, 51936, 51949];

const MAGIC = 0xB394A7E1;
const FIRST_PIECE = 401;
const PIECE = 400;

// Windows' choice when several codes decode to one unit: rank 0 before rank 1, then the
// lower code first.
function preferenceRank(codePage, code) {
  if (codePage === 932 || codePage === 10001) {
    // The NEC-selected IBM extensions (rows ED and EE) only decode; encoding takes the IBM
    // extension (FA-FC) or the NEC row 13 / JIS code of the same character.
    return code >= 0xED00 && code <= 0xEEFF ? 1 : 0;
  }
  if (codePage === 950) {
    // Big5: these codes win over the lower duplicates A2A4-A2A7, A2CC and A2CE.
    return [0xF9F9, 0xF9E9, 0xF9EA, 0xF9EB, 0xA451, 0xA4CA].includes(code) ? 0 : 1;
  }
  return 0;
}

// The mapping of a code page as a list of { code, unit, double }.
function mappingOf(codePage) {
  const entries = [];
  if (codePage === 20127) {
    for (let b = 1; b < 0x80; b++) entries.push({ code: b, unit: b, double: false });
    return entries;
  }
  const table = cptable[codePage];
  if (!table) throw new Error('no mapping for code page ' + codePage);
  const dec = table.dec;
  const singleByte = SINGLE_BYTE.includes(codePage);
  for (let code = 1; code < dec.length; code++) {
    let ch = dec[code];
    if (singleByte && code === 1 && ch !== '\u0001') {
      // The package repeats the entry of byte FF (or U+FFFD) at bytes 00 and 01 in a few
      // tables; every one of these code pages maps 01 to U+0001.
      ch = '\u0001';
    }
    if (ch === undefined || ch === null || ch === '\ufffd') continue;
    if (ch.length !== 1) throw new Error('code page ' + codePage + ': multi-unit entry at ' + code);
    entries.push({ code, unit: ch.charCodeAt(0), double: code > 0xFF });
  }
  return entries;
}

function asciiIdentity(entries) {
  const seen = new Map();
  for (const e of entries) if (!e.double && e.code < 0x80) seen.set(e.code, e.unit);
  for (let b = 1; b < 0x80; b++) if (seen.get(b) !== b) return false;
  return true;
}

// Entries as stored: with the ASCII flag the identity entries 01-7F are left out (the
// converters never look them up); ordered by unit, then by Windows' preference, so that
// first-inserted-wins encodes to the preferred code.
function storedEntries(codePage, entries, ascii) {
  const kept = entries.filter((e) => !(ascii && !e.double && e.code < 0x80));
  const order = (a, b) =>
    a.unit - b.unit ||
    preferenceRank(codePage, a.code) - preferenceRank(codePage, b.code) ||
    a.code - b.code;
  return {
    singles: kept.filter((e) => !e.double).sort(order),
    doubles: kept.filter((e) => e.double).sort(order),
  };
}

function u16(bytes, v) {
  bytes.push(v & 0xFF, (v >> 8) & 0xFF);
}

function deltaBody(codePage, ascii, singles, doubles) {
  const out = [ascii ? 0x61 : 0x78, 0x75];  // "a"/"x", "u"
  let runByte = 0, runUnit = 0;
  for (const e of singles) {
    const byteDelta = (e.code - runByte) & 0xFF;
    if (byteDelta === 0) throw new Error(codePage + ': repeated byte ' + e.code);
    out.push(byteDelta);
    u16(out, (e.unit - runUnit) & 0xFFFF);
    runByte = e.code;
    runUnit = e.unit;
  }
  out.push(0);
  let runCode = 0;
  runUnit = 0;
  for (const e of doubles) {
    const codeDelta = (e.code - runCode) & 0xFFFF;
    if (codeDelta === 0) throw new Error(codePage + ': repeated code ' + e.code);
    u16(out, codeDelta);
    u16(out, (e.unit - runUnit) & 0xFFFF);
    runCode = e.code;
    runUnit = e.unit;
  }
  u16(out, 0);
  return Buffer.from(out);
}

// Unit -> sorted list of codes held by an encode table loaded from these entries.
function encodeSets(singles, doubles) {
  const sets = new Map();
  for (const e of singles.concat(doubles)) {
    if (!sets.has(e.unit)) sets.set(e.unit, []);
    sets.get(e.unit).push(e.code);
  }
  for (const list of sets.values()) list.sort((a, b) => a - b);
  return sets;
}

// The 10001 encode table is the 932 table patched: units that 10001 lacks are removed, and
// every unit whose codes differ is replaced by its one 10001 code.
function patchBody(base932, macEntries, ascii) {
  const base = encodeSets(base932.singles, base932.doubles);
  const mac = storedEntries(10001, macEntries, ascii);
  const target = encodeSets(mac.singles, mac.doubles);
  const removals = [], singles = [], doubles = [];
  for (const unit of base.keys()) if (!target.has(unit)) removals.push(unit);
  for (const [unit, codes] of target) {
    const old = base.get(unit);
    if (old && old.length === codes.length && old.every((c, i) => c === codes[i])) continue;
    if (codes.length !== 1) throw new Error('10001: unit ' + unit + ' has several codes');
    (codes[0] > 0xFF ? doubles : singles).push({ unit, code: codes[0] });
  }
  removals.sort((a, b) => a - b);
  singles.sort((a, b) => a.unit - b.unit);
  doubles.sort((a, b) => a.unit - b.unit);
  const out = [ascii ? 0x61 : 0x78, 0x64];  // "a"/"x", "d"
  for (const unit of removals) {
    if (unit === 0) throw new Error('10001: cannot remove unit 0');
    u16(out, unit);
  }
  u16(out, 0);
  for (const e of singles) {
    out.push(e.code);
    u16(out, e.unit);
  }
  out.push(0);
  for (const e of doubles) {
    out.push(e.code >> 8, e.code & 0xFF);
    u16(out, e.unit);
  }
  u16(out, 0);
  return { body: Buffer.from(out), removals: removals.length, replaced: singles.length + doubles.length };
}

function storedText(data) {
  const bz = execFileSync('bzip2', ['-9', '-c'], { input: data, maxBuffer: 64 << 20 });
  const header = Buffer.alloc(8);
  header.writeUInt32LE(MAGIC, 0);
  header.writeUInt32LE(data.length, 4);
  const text = 'c' + Buffer.concat([header, bz]).toString('base64');
  const pieces = [text.slice(0, FIRST_PIECE)];
  for (let i = FIRST_PIECE; i < text.length; i += PIECE) pieces.push(text.slice(i, i + PIECE));
  return pieces.join('\n') + '\n';
}

function main() {
  const outDir = path.resolve(process.argv[2] || path.join(__dirname, '..', '..', 'tables'));
  fs.mkdirSync(outDir, { recursive: true });
  const summary = [];
  let base932 = null;
  for (const codePage of SINGLE_BYTE.concat(DOUBLE_BYTE)) {
    const entries = mappingOf(codePage);
    const ascii = asciiIdentity(entries);
    const stored = storedEntries(codePage, entries, ascii);
    if (codePage === 932) base932 = stored;
    const body = deltaBody(codePage, ascii, stored.singles, stored.doubles);
    const text = storedText(body);
    fs.writeFileSync(path.join(outDir, 'cp' + codePage + '.txt'), text);
    summary.push(codePage + ': ' + entries.length + ' entries, ascii ' + ascii + ', ' + body.length +
                 ' bytes unpacked, ' + text.length + ' stored');
  }
  const macEntries = mappingOf(10001);
  const patch = patchBody(base932, macEntries, asciiIdentity(macEntries));
  const text = storedText(patch.body);
  fs.writeFileSync(path.join(outDir, 'cp10001patch.txt'), text);
  summary.push('10001 patch: ' + patch.removals + ' removed, ' + patch.replaced + ' replaced, ' +
               text.length + ' stored');
  if (process.env.QX_TABLES_VERBOSE) console.log(summary.join('\n'));
}

main();
