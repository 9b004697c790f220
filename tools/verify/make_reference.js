#!/usr/bin/env node
// Writes tests/charset/data/codepage_reference.bin.bz2: the decode and encode mappings of the
// code pages listed in tables/codepages.txt, straight from the data of the pinned `codepage`
// package (1.15.0), for CodePageVerifyTest. It shares only the reader of that list with the
// table generator, so the test compares the library against the source mappings, not against
// the generator's reading of them.
//
// Source data rules:
// - an entry of U+FFFD in the package marks an unmapped position, and so does an entry of
//   U+0000 at a code other than 00 (21027);
// - bytes 00 and 01 repeat the entry of byte FF in a few single-byte tables of the package;
//   every one of these code pages maps 01 to U+0001, and 00 is handled by the converters
//   (00 <-> U+0000), so 00 is never listed and 01 is listed as U+0001;
// - a code page marked "ascii" in the list (20127) is ASCII (01-7F);
// - when several codes decode to one unit, encoding gives the lowest code, except where the
//   list says otherwise: in 932 the NEC-selected IBM extension rows ED and EE only decode
//   (encoding takes the IBM extension or NEC row 13 code of the same character), and in 950
//   the codes F9F9 F9E9 F9EA F9EB A451 A4CA win over their lower duplicates;
// - the ISCII pages' pairs EF 42-EF 4B (script switches, which the package maps to one digit)
//   are left out;
// - a "remap" in the list replaces the package's unit of a code (54936: A8BC is U+1E3F, as in
//   GB18030-2005; the package has the 2000 edition's U+E7C7).
//
// File (before bzip2), little-endian:
//   u32 code-page count; per code page:
//     u16 code page, u8 flags (1: decoded as double-byte, 2: GB18030's four-byte codes follow,
//       4: ISCII, whose pairs EF 42-EF 4B switch scripts and are not listed),
//     u32 n: the number of mapped codes (a code above FF is lead byte, trail byte), listed
//       in ascending order as n code steps (u8 step from the previous code, starting at 0;
//       the step 255 is followed by the code itself as u16), then n units as u16 steps from
//       the previous unit (modulo 65536, starting at 0);
//     u32 m, m x (u16 unit, u16 code): the chosen code of each unit that has several;
//     with flag 2 (GB18030): u32 k, then the units of the four-byte linear indexes 0..k-1 as
//       u16 steps from the previous unit (starting at 0).
// The steps keep the file small: bzip2 packs runs of consecutive codes and units well.
//
// Usage: node make_reference.js [outfile]. Needs the `bzip2` command (-9).
'use strict';

const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { readRegistry, preferenceRank, isSingleByteTable, isTranscoderCode } = require('../tables/registry.js');

function loadPackage() {
  const where = [__dirname, path.join(__dirname, '..', 'tables')];
  const pkgPath = require.resolve('codepage/package.json', { paths: where });
  const version = JSON.parse(fs.readFileSync(pkgPath, 'utf8')).version;
  if (version !== '1.15.0') throw new Error('codepage ' + version + ' found, 1.15.0 expected');
  return require(path.join(path.dirname(pkgPath), 'cptable.js'));
}

// The code pages, their kinds and encoding preferences, from tables/codepages.txt (read with
// the generator's reader of that list; the mappings themselves are read here on their own).
const REGISTRY = readRegistry();
const byCodePage = new Map(REGISTRY.map((e) => [e.codePage, e]));

function entriesOf(cptable, cp) {
  const out = [];
  const info = byCodePage.get(cp);
  if (info.ascii) {
    for (let b = 1; b < 0x80; b++) out.push([b, b]);
    return out;
  }
  const dec = cptable[cp].dec;
  for (let code = 1; code < dec.length; code++) {
    let ch = dec[code];
    if (code === 1 && isSingleByteTable(info)) ch = '\u0001';
    if (ch === undefined || ch === null || ch === '' || ch === '\ufffd' || ch === '\u0000') continue;
    if (isTranscoderCode(info, code)) continue;
    if (ch.length !== 1) throw new Error(cp + ': entry ' + code + ' is not one unit');
    out.push([code, ch.charCodeAt(0)]);
  }
  for (const [code, unit] of info.remap) {
    const entry = out.find((e) => e[0] === code);
    if (!entry) throw new Error(cp + ': remapped code ' + code.toString(16) + ' is unmapped');
    entry[1] = unit;
  }
  return out;
}

// GB18030's four-byte BMP codes, as the units of the linear indexes 0, 1, 2, ... (the index of
// b1 b2 b3 b4 is ((b1-81)*10 + (b2-30))*1260 + (b3-81)*10 + (b4-30)): every unit from U+0080 up,
// surrogates left out, that the package's two-byte part lacks, in ascending order; a remapped
// code's former unit then takes the index of the unit it was given.
function fourByteUnits(cptable, cp) {
  const info = byCodePage.get(cp);
  const dec = cptable[cp].dec;
  const inTable = new Set();
  for (let code = 0; code < dec.length; code++) {
    const ch = dec[code];
    if (ch !== undefined && ch !== null && ch !== '\ufffd') inTable.add(ch.charCodeAt(0));
  }
  const units = [];
  for (let u = 0x80; u < 0x10000; u++) {
    if ((u < 0xD800 || u > 0xDFFF) && !inTable.has(u)) units.push(u);
  }
  for (const [code, unit] of info.remap) {
    const at = units.indexOf(unit);
    if (at < 0) throw new Error(cp + ': remapped unit ' + unit.toString(16) + ' has no four-byte code');
    units[at] = dec[code].charCodeAt(0);
  }
  if (units.length !== 39420) throw new Error(cp + ': ' + units.length + ' four-byte units, 39420 expected');
  return units;
}

function better(cp, a, b) {  // true when code a is preferred over code b for encoding
  const info = byCodePage.get(cp);
  const ra = preferenceRank(info, a), rb = preferenceRank(info, b);
  return ra !== rb ? ra < rb : a < b;
}

function main() {
  const out = path.resolve(process.argv[2] ||
      path.join(__dirname, '..', '..', 'tests', 'charset', 'data', 'codepage_reference.bin.bz2'));
  const cptable = loadPackage();
  const bytes = [];
  const u8 = (v) => bytes.push(v & 0xFF);
  const u16 = (v) => bytes.push(v & 0xFF, (v >> 8) & 0xFF);
  const u32 = (v) => { u16(v & 0xFFFF); u16(v >>> 16); };
  const all = REGISTRY.map((e) => e.codePage);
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
    const gb18030 = byCodePage.get(cp).kind === 'gb18030';
    const iscii = byCodePage.get(cp).kind === 'iscii';
    u8((byCodePage.get(cp).kind !== 'single' ? 1 : 0) | (gb18030 ? 2 : 0) | (iscii ? 4 : 0));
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
    if (gb18030) {
      const units = fourByteUnits(cptable, cp);
      u32(units.length);
      let prev = 0;
      for (const unit of units) { u16((unit - prev) & 0xFFFF); prev = unit; }
    }
  }
  const packed = execFileSync('bzip2', ['-9', '-c'], { input: Buffer.from(bytes), maxBuffer: 64 << 20 });
  fs.mkdirSync(path.dirname(out), { recursive: true });
  fs.writeFileSync(out, packed);
  console.log(out + ': ' + all.length + ' code pages, ' + bytes.length + ' bytes, ' + packed.length + ' packed');
}

main();
