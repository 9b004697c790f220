#!/usr/bin/env node
// Writes the stored mapping-table texts of tables/ from the Windows code-page mappings carried
// by the pinned `codepage` package, for the code pages listed in tables/codepages.txt (those
// marked "ascii", 20127, are built here).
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
const { readRegistry, preferenceRank, isSingleByteTable, isTranscoderCode } = require('./registry.js');

// The code pages and their properties, from tables/codepages.txt.
const REGISTRY = readRegistry();
const byCodePage = new Map(REGISTRY.map((e) => [e.codePage, e]));

const MAGIC = 0xB394A7E1;
const FIRST_PIECE = 401;
const PIECE = 400;

// The mapping of a code page as a list of { code, unit, double }.
function mappingOf(codePage) {
  const entries = [];
  const info = byCodePage.get(codePage);
  if (info.ascii) {
    for (let b = 1; b < 0x80; b++) entries.push({ code: b, unit: b, double: false });
    return entries;
  }
  const table = cptable[codePage];
  if (!table) throw new Error('no mapping for code page ' + codePage);
  const dec = table.dec;
  const singleByte = isSingleByteTable(info);
  for (let code = 1; code < dec.length; code++) {
    let ch = dec[code];
    if (singleByte && code === 1 && ch !== '\u0001') {
      // The package repeats the entry of byte FF (or U+FFFD) at bytes 00 and 01 in a few
      // tables; every one of these code pages maps 01 to U+0001.
      ch = '\u0001';
    }
    // U+FFFD, and U+0000 at a code other than 00 (21027), mark unmapped positions.
    if (ch === undefined || ch === null || ch === '\ufffd' || ch === '\u0000') continue;
    if (isTranscoderCode(info, code)) continue;
    if (ch.length !== 1) throw new Error('code page ' + codePage + ': multi-unit entry at ' + code);
    entries.push({ code, unit: ch.charCodeAt(0), double: code > 0xFF });
  }
  for (const [code, unit] of info.remap) {
    const entry = entries.find((e) => e.code === code);
    if (!entry || entries.some((e) => e.unit === unit)) {
      throw new Error('code page ' + codePage + ': cannot remap ' + code.toString(16));
    }
    entry.unit = unit;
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
// first-inserted-wins encodes to the preferred code (Windows' choice when several codes decode
// to one unit: the registry's preference, then the lower code).
function storedEntries(codePage, entries, ascii) {
  const info = byCodePage.get(codePage);
  const kept = entries.filter((e) => !(ascii && !e.double && e.code < 0x80));
  const order = (a, b) =>
    a.unit - b.unit ||
    preferenceRank(info, a.code) - preferenceRank(info, b.code) ||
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

// A patched encode table (10001: the 932 table) is the base table with units that the code
// page lacks removed, and every unit whose codes differ replaced by its one code.
function patchBody(codePage, baseStored, entries, ascii) {
  const base = encodeSets(baseStored.singles, baseStored.doubles);
  const own = storedEntries(codePage, entries, ascii);
  const target = encodeSets(own.singles, own.doubles);
  const removals = [], singles = [], doubles = [];
  for (const unit of base.keys()) if (!target.has(unit)) removals.push(unit);
  for (const [unit, codes] of target) {
    const old = base.get(unit);
    if (old && old.length === codes.length && old.every((c, i) => c === codes[i])) continue;
    if (codes.length !== 1) throw new Error(codePage + ': unit ' + unit + ' has several codes');
    (codes[0] > 0xFF ? doubles : singles).push({ unit, code: codes[0] });
  }
  removals.sort((a, b) => a - b);
  singles.sort((a, b) => a.unit - b.unit);
  doubles.sort((a, b) => a.unit - b.unit);
  const out = [ascii ? 0x61 : 0x78, 0x64];  // "a"/"x", "d"
  for (const unit of removals) {
    if (unit === 0) throw new Error(codePage + ': cannot remove unit 0');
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
  const stored = new Map();
  for (const info of REGISTRY.filter((e) => !e.patchOf)) {
    const codePage = info.codePage;
    const entries = mappingOf(codePage);
    const ascii = asciiIdentity(entries);
    const kept = storedEntries(codePage, entries, ascii);
    stored.set(codePage, kept);
    const body = deltaBody(codePage, ascii, kept.singles, kept.doubles);
    const text = storedText(body);
    fs.writeFileSync(path.join(outDir, 'cp' + codePage + '.txt'), text);
    summary.push(codePage + ': ' + entries.length + ' entries, ascii ' + ascii + ', ' + body.length +
                 ' bytes unpacked, ' + text.length + ' stored');
  }
  for (const info of REGISTRY.filter((e) => e.patchOf)) {
    const entries = mappingOf(info.codePage);
    const patch = patchBody(info.codePage, stored.get(info.patchOf), entries, asciiIdentity(entries));
    const text = storedText(patch.body);
    fs.writeFileSync(path.join(outDir, 'cp' + info.codePage + 'patch.txt'), text);
    summary.push(info.codePage + ' patch of ' + info.patchOf + ': ' + patch.removals + ' removed, ' +
                 patch.replaced + ' replaced, ' + text.length + ' stored');
  }
  if (process.env.QX_TABLES_VERBOSE) console.log(summary.join('\n'));
}

main();
