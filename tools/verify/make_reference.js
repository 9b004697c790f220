#!/usr/bin/env node
// Writes tests/charset/data/codepage_reference.bin.bz2: the decode and encode mappings of the
// 103 supported code pages, straight from the data of the pinned `codepage` package (1.15.0),
// for CodePageVerifyTest. It shares no code with the table generator, so the test compares the
// library against the source mappings, not against the generator's reading of them.
//
// Source data rules:
// - an entry of U+FFFD in the package marks an unmapped position;
// - bytes 00 and 01 repeat the entry of byte FF in a few single-byte tables of the package;
//   every one of these code pages maps 01 to U+0001, and 00 is handled by the converters
//   (00 <-> U+0000), so 00 is never listed and 01 is listed as U+0001;
// - 20127 is ASCII (01-7F);
// - when several codes decode to one unit, encoding gives the lowest code, except: in 932
//   the NEC-selected IBM extension rows ED and EE only decode (encoding takes the IBM
//   extension or NEC row 13 code of the same character), and in 950 the codes F9F9 F9E9 F9EA
//   F9EB A451 A4CA win over their lower duplicates.
//
// File (before bzip2), little-endian:
//   u32 code-page count; per code page:
//     u16 code page, u8 flags (1: decoded as double-byte),
//     u32 n: the number of mapped codes (a code above FF is lead byte, trail byte), listed
//       in ascending order as n code steps (u8 step from the previous code, starting at 0;
//       the step 255 is followed by the code itself as u16), then n units as u16 steps from
//       the previous unit (modulo 65536, starting at 0);
//     u32 m, m x (u16 unit, u16 code): the chosen code of each unit that has several.
// The steps keep the file small: bzip2 packs runs of consecutive codes and units well.
//
// Usage: node make_reference.js [outfile]. Needs the `bzip2` command (-9).
'use strict';

const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

function loadPackage() {
  const where = [__dirname, path.join(__dirname, '..', 'tables')];
  const pkgPath = require.resolve('codepage/package.json', { paths: where });
  const version = JSON.parse(fs.readFileSync(pkgPath, 'utf8')).version;
  if (version !== '1.15.0') throw new Error('codepage ' + version + ' found, 1.15.0 expected');
  return require(path.join(path.dirname(pkgPath), 'cptable.js'));
}

const SINGLE = [
  37, 437, 500, 708, 720, 737, 775, 850, 852, 855, 857, 858, 860, 861, 862, 863, 864, 865, 866,
  869, 870, 874, 875, 1026, 1047, 1140, 1141, 1142, 1143, 1144, 1145, 1146, 1147, 1148, 1149,
  1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 10000, 10004, 10005, 10006, 10007, 10010,
  10017, 10021, 10029, 10079, 10081, 10082, 20105, 20106, 20107, 20108, 20127, 20261, 20269,
  20273, 20277, 20278, 20280, 20284, 20285, 20290, 20297, 20420, 20423, 20424, 20838, 20866,
  20871, 20880, 20905, 20924, 21025, 21866, 28591, 28592, 28593, 28594, 28595, 28596, 28597,
  28598, 28599, 28603, 28605, 38598,
];
const DOUBLE = [932, 936, 949, 950, 1361, 10001, 51932, 51936, 51949];
// Single-byte tables decoded the double-byte way: in 20261 (T.61) an accented letter is a
// diacritic lead byte followed by the letter, and the lead bytes mean nothing alone.
const PAIRED = [20261];

function entriesOf(cptable, cp) {
  const out = [];
  if (cp === 20127) {
    for (let b = 1; b < 0x80; b++) out.push([b, b]);
    return out;
  }
  const dec = cptable[cp].dec;
  for (let code = 1; code < dec.length; code++) {
    let ch = dec[code];
    if (code === 1 && SINGLE.includes(cp)) ch = '\u0001';
    if (ch === undefined || ch === null || ch === '' || ch === '\ufffd') continue;
    if (ch.length !== 1) throw new Error(cp + ': entry ' + code + ' is not one unit');
    out.push([code, ch.charCodeAt(0)]);
  }
  return out;
}

function better(cp, a, b) {  // true when code a is preferred over code b for encoding
  const rank = (c) => {
    if (cp === 932 || cp === 10001) return c >= 0xED00 && c <= 0xEEFF ? 1 : 0;
    if (cp === 950) return [0xF9F9, 0xF9E9, 0xF9EA, 0xF9EB, 0xA451, 0xA4CA].includes(c) ? 0 : 1;
    return 0;
  };
  return rank(a) !== rank(b) ? rank(a) < rank(b) : a < b;
}

function main() {
  const out = path.resolve(process.argv[2] ||
      path.join(__dirname, '..', '..', 'tests', 'charset', 'data', 'codepage_reference.bin.bz2'));
  const cptable = loadPackage();
  const bytes = [];
  const u8 = (v) => bytes.push(v & 0xFF);
  const u16 = (v) => bytes.push(v & 0xFF, (v >> 8) & 0xFF);
  const u32 = (v) => { u16(v & 0xFFFF); u16(v >>> 16); };
  const all = SINGLE.concat(DOUBLE).sort((a, b) => a - b);
  u32(all.length);
  for (const cp of all) {
    const entries = entriesOf(cptable, cp);
    const codesOf = new Map();
    for (const [code, unit] of entries) {
      if (!codesOf.has(unit)) codesOf.set(unit, []);
      codesOf.get(unit).push(code);
    }
    const chosen = [];
    for (const [unit, codes] of codesOf) {
      if (codes.length < 2) continue;
      let best = codes[0];
      for (const c of codes) if (better(cp, c, best)) best = c;
      chosen.push([unit, best]);
    }
    chosen.sort((a, b) => a[0] - b[0]);
    u16(cp);
    u8(DOUBLE.includes(cp) || PAIRED.includes(cp) ? 1 : 0);
    u32(entries.length);
    let prevCode = 0, prevUnit = 0;
    for (const [code] of entries) {
      const step = code - prevCode;
      if (step <= 0) throw new Error(cp + ': codes out of order at ' + code);
      if (step < 255) u8(step); else { u8(255); u16(code); }
      prevCode = code;
    }
    for (const [, unit] of entries) { u16((unit - prevUnit) & 0xFFFF); prevUnit = unit; }
    u32(chosen.length);
    for (const [unit, code] of chosen) { u16(unit); u16(code); }
  }
  const packed = execFileSync('bzip2', ['-9', '-c'], { input: Buffer.from(bytes), maxBuffer: 64 << 20 });
  fs.mkdirSync(path.dirname(out), { recursive: true });
  fs.writeFileSync(out, packed);
  console.log(out + ': ' + all.length + ' code pages, ' + bytes.length + ' bytes, ' + packed.length + ' packed');
}

main();
