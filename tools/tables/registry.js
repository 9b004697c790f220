// Reads tables/codepages.txt, the list of code pages converted from embedded tables and their
// properties (the file's header describes the format). Shared by the table generator and the
// reference maker so that both work on the same list.
'use strict';

const fs = require('fs');
const path = require('path');

const REGISTRY = path.join(__dirname, '..', '..', 'tables', 'codepages.txt');
const KINDS = ['single', 'double', 'paired', 'gb18030', 'iscii'];

function hex(text, where) {
  if (!/^[0-9A-Fa-f]+$/.test(text)) throw new Error(where + ': "' + text + '" is not hexadecimal');
  return parseInt(text, 16);
}

function parseLine(line, where) {
  const fields = line.trim().split(/\s+/);
  const entry = {
    codePage: Number(fields[0]),
    kind: fields[1],
    decodeBuckets: 283,
    encodeBuckets: 269,
    foldDigits: false,
    patchOf: 0,
    ascii: false,
    demote: [],  // [first, last] code ranges
    prefer: [],
    remap: [],  // [code, unit]
  };
  if (!/^[0-9]+$/.test(fields[0])) throw new Error(where + ': no code page');
  if (!KINDS.includes(entry.kind)) throw new Error(where + ': unknown kind "' + entry.kind + '"');
  for (const option of fields.slice(2)) {
    const [name, value] = option.split('=');
    if (name === 'buckets') {
      const m = /^([0-9]+)\/([0-9]+)$/.exec(value || '');
      if (!m) throw new Error(where + ': buckets=D/E expected');
      entry.decodeBuckets = Number(m[1]);
      entry.encodeBuckets = Number(m[2]);
    } else if (name === 'fold-digits' && value === undefined) {
      entry.foldDigits = true;
    } else if (name === 'ascii' && value === undefined) {
      entry.ascii = true;
    } else if (name === 'patch-of') {
      entry.patchOf = Number(value);
      if (!(entry.patchOf > 0)) throw new Error(where + ': patch-of=N expected');
    } else if (name === 'demote') {
      const [first, last] = (value || '').split('-');
      entry.demote.push([hex(first, where), hex(last === undefined ? first : last, where)]);
    } else if (name === 'remap') {
      for (const pair of (value || '').split(',')) {
        const [code, unit] = pair.split(':');
        entry.remap.push([hex(code, where), hex(unit || '', where)]);
      }
    } else if (name === 'prefer') {
      for (const code of (value || '').split(',')) entry.prefer.push(hex(code, where));
    } else {
      throw new Error(where + ': unknown option "' + option + '"');
    }
  }
  return entry;
}

// The entries in file order (ascending code pages).
function readRegistry(file = REGISTRY) {
  const entries = [];
  fs.readFileSync(file, 'utf8').split('\n').forEach((line, i) => {
    if (line.trim() === '' || line.startsWith('#')) return;
    const entry = parseLine(line, path.basename(file) + ':' + (i + 1));
    if (entries.length && entries[entries.length - 1].codePage >= entry.codePage) {
      throw new Error(path.basename(file) + ':' + (i + 1) + ': code pages must ascend');
    }
    entries.push(entry);
  });
  return entries;
}

// Encoding preference of a code when several codes decode to one unit: the lower rank wins,
// then the lower code.
function preferenceRank(entry, code) {
  if (entry.demote.some(([first, last]) => code >= first && code <= last)) return 2;
  if (entry.prefer.includes(code)) return 0;
  return 1;
}

// Whether the code page's table is read one byte per character.
function isSingleByteTable(entry) {
  return entry.kind === 'single' || entry.kind === 'paired' || entry.kind === 'iscii';
}

// Codes the table leaves to the code page's transcoder: ISCII's script switches EF 42-EF 4B.
function isTranscoderCode(entry, code) {
  return entry.kind === 'iscii' && code >= 0xEF42 && code <= 0xEF4B;
}

module.exports = { readRegistry, preferenceRank, isSingleByteTable, isTranscoderCode };
