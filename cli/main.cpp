// qxstring: the command-line face of the library. One table of subcommands drives the help
// text and the dispatch; `qxstring SUBCOMMAND --help` describes each.
//
// Exit statuses, as iconv gives them: 0 everything converted; 1 input that could not be
// converted or read, or output that could not be written; 2 a usage error, found before any
// input is read.
#include <CLI/CLI.hpp>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "Commands.h"
#include "Io.h"
#include "Progress.h"
#include "StreamCodec.h"
#include "StreamConvert.h"
#include "charset/CharsetNames.h"
#include "text/Ascii.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace qxcli;

namespace {

// Builds the command-line grammar, parses the arguments into plain option structs and hands them
// to one runner per subcommand, whose return value becomes the exit status. The convert runner
// drives a StreamConverter block by block; unconverted bytes stay in a pending string and lead the
// next block. The codec runner picks between a streaming path and one that reads the whole input
// first. Charset and codec names are resolved before an output is opened, so a mistyped name
// leaves the output file alone.
constexpr const char* kVersion = "qxstring 9.5.0";
// 1 << 20 is 1048576, so convert asks for 1 MiB of input per round.
constexpr size_t kBlock = size_t(1) << 20;

const char* const kConvertFooter =
    "Byte-order marks: a mark at the head of UTF-8, UTF-16 or UTF-32 input is not text; a UTF-16 or\n"
    "UTF-32 mark sets the byte order of the input. The output starts with the target's mark when the\n"
    "input had one (UTF-8, UTF-16 and UTF-32 targets), always with --bom, never with --no-bom.\n"
    "U+0000 passes through every conversion.\n\n"
    "Exit status: 0 all converted; 1 input that is not well-formed or that the target cannot\n"
    "represent (the position and bytes go to standard error; with -c such input is dropped and the\n"
    "status is 0), an unreadable input or a write error; 2 a usage error.";

// Filled by the parser for convert. Values set here are the defaults when an option is absent. bom
// and noBom are never both true, because the parser rejects the two flags together.
struct ConvertArgs {
    std::string from, to = "UTF-8", output;
    std::vector<std::string> files;
    bool dropInvalid = false, silent = false, list = false, bom = false, noBom = false;
};

// Used by both encode and decode, each with its own instance. A wrap of -1 means that no width was
// given and the codec's default applies, while 0 asks for no line breaks. decode registers neither
// -w nor -d, so those two fields keep their defaults there.
struct CodecArgs {
    std::string codec, charset;
    std::vector<std::string> files;
    std::string output;
    int wrap = -1;
    bool decode = false, ignoreGarbage = false, silent = false;
};

// Takes "//IGNORE" (as -c) and "//TRANSLIT" (refused: no transliteration tables) off a name.
bool stripSuffixes(std::string& name, bool& ignore) {
    // Works from the right end, one suffix per round, until no "//" is left. "LATIN1//IGNORE" has
    // its slash at 6, gives the suffix "IGNORE", leaves "LATIN1" and returns on the next round.
    // ignore is only ever set, never cleared, so an earlier -c survives a name without a suffix.
    for (;;) {
        const size_t slash = name.rfind("//");
        if (slash == std::string::npos) return true;
        // The suffix has to be copied out before the resize, which cuts it off the name.
        const std::string suffix = name.substr(slash + 2);
        name.resize(slash);
        if (quidlex::equalsIgnoringAsciiCase(suffix, "IGNORE")) ignore = true;
        else if (quidlex::equalsIgnoringAsciiCase(suffix, "TRANSLIT")) {
            std::fputs("qxstring: //TRANSLIT is not supported: the library has no transliteration tables "
                       "(use -c or //IGNORE to drop what the target cannot represent)\n",
                       stderr);
            // A false return means the message is already printed; the caller just exits with the
            // usage status.
            return false;
        } else if (!suffix.empty()) {
            std::fprintf(stderr, "qxstring: unknown suffix \"//%s\"\n", suffix.c_str());
            return false;
        }
    }
}

// Two upper-case digits per byte with a space between: the bytes C3 28 give "C3 28". The
// four-character buffer fits the longest piece exactly, a space, two digits and the terminating
// NUL. The loop variable is unsigned so that bytes from 80 up are not sign-extended into longer
// hex numbers.
std::string hexBytes(const std::string& bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, out.empty() ? "%02X" : " %02X", c);
        out += b;
    }
    return out;
}

int runConvert(ConvertArgs& a) {
    // Tested first, so --list works without -f.
    if (a.list) return runList();
    bool ignore = a.dropInvalid;
    if (a.from.empty()) {
        std::fputs("qxstring convert: -f/--from-code is required\nTry 'qxstring convert --help' for more information.\n",
                   stderr);
        return kExitUsage;
    }
    // Both names share one ignore variable, so //IGNORE on either of them has the same effect as
    // -c.
    if (!stripSuffixes(a.from, ignore) || !stripSuffixes(a.to, ignore)) return kExitUsage;
    const int fromCp = resolveCharset(a.from, "source");
    // A source that fails to resolve forces toCp to 0 too, which skips the second lookup and lets
    // the single test below cover both names.
    const int toCp = fromCp == 0 ? 0 : resolveCharset(a.to, "target");
    if (toCp == 0) return kExitUsage;
    Output out;
    if (!out.open(a.output)) return kExitFailed;
    Input in(a.files);
    const MarkMode marks = a.bom ? MarkMode::add : a.noBom ? MarkMode::drop : MarkMode::keep;
    StreamConverter conv(fromCp, toCp, ignore, marks);
    Progress progress(!a.silent, in.knownTotal());
    std::string pending;
    quidlex::DataBuffer buf;
    uint64_t read = 0;
    for (;;) {
        // pending may still hold bytes that the last feed could not convert yet. Only the growth
        // since this point counts as newly read.
        const size_t before = pending.size();
        const bool more = in.read(pending, kBlock);
        read += pending.size() - before;
        if (in.error()) return kExitFailed;
        // When read reports no more input, this call is the final one, and the converter must then
        // settle whatever is left instead of waiting for more bytes.
        const bool ok = conv.feed(pending, !more, buf);
        // Written before ok is examined, because on failure buf still holds the good output that
        // precedes the bad character. Clearing it afterwards keeps the next round from writing the
        // same bytes again.
        if (!out.write(buf.getData(), buf.getSize())) return kExitFailed;
        buf.clear();
        // Counts converted bytes, not read ones: with 1048576 read and 1 byte held back, progress
        // shows 1048575.
        progress.update(read - pending.size());
        if (!ok) {
            progress.finish();
            const ConvertProblem& p = conv.problem();
            // The reported position counts from the start of all the files joined together, so a
            // file name is given only when there is exactly one file and it is not standard input.
            const std::string where = a.files.size() == 1 && a.files[0] != "-" ? a.files[0] : std::string("input");
            // The empty branch silences every message below, the memory one included; the exit
            // status is still the failure one.
            if (a.silent) {
            } else if (p.bytes.empty() && !p.atEnd) {
                std::fputs("qxstring: out of memory\n", stderr);
            } else if (p.atEnd) {
                std::fprintf(stderr, "qxstring: %s: incomplete character or shift sequence at end of input (position %llu, bytes %s)\n",
                             where.c_str(), static_cast<unsigned long long>(p.offset), hexBytes(p.bytes).c_str());
            } else if (p.unmappable) {
                std::fprintf(stderr, "qxstring: %s: cannot convert to %s at position %llu (bytes %s)\n", where.c_str(),
                             a.to.c_str(), static_cast<unsigned long long>(p.offset), hexBytes(p.bytes).c_str());
            } else {
                std::fprintf(stderr, "qxstring: %s: illegal input sequence at position %llu (bytes %s)\n", where.c_str(),
                             static_cast<unsigned long long>(p.offset), hexBytes(p.bytes).c_str());
            }
            (void)out.finish();
            return kExitFailed;
        }
        if (!more) break;
    }
    return out.finish() ? kExitOk : kExitFailed;
}

int runCodec(CodecArgs& a, bool decode, bool hasCharset) {
    const Codec* codec = findCodec(a.codec);
    // A charset step, or decoding with a codec that only encodes, rules out streaming even for a
    // codec found in the table. Such a request goes to the dispatcher, which must then know the
    // name as well.
    const bool streamed = codec != nullptr && (!decode || codec->decodes) && !hasCharset;
    if (!streamed && !dispatcherKnows(a.codec)) {
        std::fprintf(stderr,
                     "qxstring: unknown codec \"%s\" (%s, or a name the encoding members take: quoted-printable, Q, B, "
                     "uu, ansi, url_rfc3986, ...)\n",
                     a.codec.c_str(), codecNames(decode).c_str());
        return kExitUsage;
    }
    // Only checks that the charset resolves; the name itself, not the number, is passed on below.
    if (hasCharset && resolveCharset(a.charset, "text") == 0) return kExitUsage;
    if (!streamed) {
        Output out;
        if (!out.open(a.output)) return kExitFailed;
        Input in(a.files);
        // A null pointer tells the whole-input functions that there is no charset step, which an
        // empty name could not do as clearly.
        const std::string* charset = hasCharset ? &a.charset : nullptr;
        return decode ? decodeWhole(a.codec, charset, in, out) : encodeWhole(a.codec, charset, in, out);
    }
    if (a.wrap < -1) {
        std::fputs("qxstring: -w takes a number of columns (0 for no line breaks)\n", stderr);
        return kExitUsage;
    }
    Output out;
    if (!out.open(a.output)) return kExitFailed;
    Input in(a.files);
    CodecOptions options;
    // codec cannot be null here, since streamed requires it. -w 0 passes 0 through, and only the
    // unset -1 selects the default, so the cast never sees a negative number.
    options.wrap = a.wrap >= 0 ? static_cast<uint32_t>(a.wrap) : codec->defaultWrap;
    options.ignoreGarbage = a.ignoreGarbage;
    return decode ? decodeStream(*codec, options, in, out, !a.silent) : encodeStream(*codec, options, in, out, !a.silent);
}

int runCodePage(const std::vector<std::string>& names) {
    int status = kExitOk;
    for (const std::string& name : names) {
        quidlex::StringBuffer sb(name.c_str());
        const int cp = quidlex::CharsetNames::charsetToCodePage(sb);
        std::printf("%s\t%s\t%d\n", name.c_str(), sb.getString(), cp);
        // A name that resolves to 0 marks the run as failed but does not stop it, so the remaining
        // names still get their lines.
        if (cp == 0) status = kExitFailed;
    }
    return status;
}

void addCodecOptions(CLI::App* sub, CodecArgs& a, bool encoding) {
    if (encoding) {
        sub->add_option("-w,--wrap", a.wrap, "wrap lines after COLS characters (0: no line breaks; default 76 for base64 and base32)")
            ->type_name("COLS");
        sub->add_flag("-d,--decode", a.decode, "decode instead (as the decode subcommand)");
    }
    sub->add_flag("-i,--ignore-garbage", a.ignoreGarbage, "when decoding, skip characters outside the codec's alphabet");
    sub->add_option("-o,--output", a.output, "write to FILE instead of standard output")->type_name("FILE");
    sub->add_flag("-s,--silent", a.silent, "no progress display");
    // Here -c takes a charset name, unlike convert, where it is the flag that drops characters.
    // run() looks this option up by its long name, so renaming it means changing the dispatch too.
    sub->add_option("-c,--charset", a.charset,
                    encoding ? "the input is UTF-8 text, converted to CHARSET before encoding"
                             : "the decoded bytes are text in CHARSET, converted to UTF-8")
        ->type_name("CHARSET");
    // Positionals fill in the order they are added: the first bare word is the codec and the rest
    // are files.
    sub->add_option("CODEC", a.codec, "the codec")->required();
    sub->add_option("FILE", a.files, "input files, read one after another (default or -: standard input)");
}

int run(int argc, char** argv) {
    // call takes words of its own, "--" among them, so it is routed before option parsing.
    if (argc >= 2 && std::strcmp(argv[1], "call") == 0 &&
        !(argc == 3 && (std::strcmp(argv[2], "--help") == 0 || std::strcmp(argv[2], "-h") == 0))) {
        return runCall(std::vector<std::string>(argv + 2, argv + argc));
    }

    CLI::App app{"Text and charset conversion with qxstring: convert between 100+ charsets, encode and\n"
                 "decode base64, base32, hex and URL text, and call the library's objects.",
                 "qxstring"};
    app.set_version_flag("--version", kVersion);
    // Zero subcommands must be allowed for "qxstring -l" to parse; a bare "qxstring" therefore
    // gets past the parser and is handled at the end of this function.
    app.require_subcommand(0, 1);
    bool topList = false;
    app.add_flag("-l,--list", topList, "list every charset name with its code page and whether it converts");
    app.footer("Exit status: 0 success; 1 a conversion or I/O failure; 2 a usage error.\n"
               "'qxstring SUBCOMMAND --help' describes a subcommand.");

    // The options below bind to these variables by reference, so they must outlive the parse.
    ConvertArgs conv;
    CodecArgs enc, dec;
    std::string samplesDir = "samples", progId;
    std::vector<std::string> names, callWords;

    CLI::App* convert = app.add_subcommand("convert", "convert bytes between charsets (iconv's options)");
    convert->add_option("-f,--from-code", conv.from, "charset of the input (names, numbers such as 932, cpNNNN)")
        ->type_name("NAME");
    convert->add_option("-t,--to-code", conv.to, "charset of the output (default UTF-8); //IGNORE drops what it lacks")
        ->type_name("NAME");
    convert->add_option("-o,--output", conv.output, "write to FILE instead of standard output")->type_name("FILE");
    convert->add_flag("-c", conv.dropInvalid, "drop characters that cannot be converted (exit status 0)");
    convert->add_flag("-s,--silent", conv.silent, "no messages about conversion problems, no progress display");
    convert->add_flag("-l,--list", conv.list, "list the charset names and exit");
    CLI::Option* bomOpt = convert->add_flag("--bom", conv.bom, "always start the output with the target's mark");
    // Giving both flags raises a parse error, which ends as a usage error.
    convert->add_flag("--no-bom", conv.noBom, "never write a mark")->excludes(bomOpt);
    convert->add_option("FILE", conv.files, "input files, read one after another (default or -: standard input)");
    convert->footer(kConvertFooter);

    const std::string wholeNames = "; also quoted-printable, Q, B, uu, ansi, url_rfc3986, url_oauth and the other "
                                   "names of the encoding members";
    CLI::App* encode = app.add_subcommand("encode", "encode bytes as text: " + codecNames(false) + wholeNames);
    addCodecOptions(encode, enc, true);
    CLI::App* decode = app.add_subcommand("decode", "decode text to bytes: " + codecNames(true) + wholeNames);
    addCodecOptions(decode, dec, false);
    decode->footer("Space and line breaks are ignored; other characters outside the alphabet are an error\n"
                   "(exit status 1) unless -i is given.");

    CLI::App* samples = app.add_subcommand("samples", "the main job: round-trip every file of DIR/manifest.txt");
    samples->add_option("DIR", samplesDir, "the samples folder (default samples)");
    CLI::App* codepage = app.add_subcommand("codepage", "resolve charset names to code pages");
    codepage->add_option("NAME", names, "charset names")->required();
    CLI::App* list = app.add_subcommand("list", "list every charset name with its code page");
    // Registered so that call shows up in the help and "call --help" has something to print;
    // ordinary calls have already been routed above.
    CLI::App* call = app.add_subcommand("call", "create an object and call its members in turn");
    call->add_option("WORDS", callWords, "PROGID MEMBER [ARG...] [-- MEMBER [ARG...]]...");
    call->footer("MEMBER=VALUE stores a property; a byte-array argument is written hex:68656C6C6F. Results are\n"
                 "printed one a line (text as UTF-8, numbers in decimal, byte arrays in hex).");
    bool dateLocal = false;
    std::vector<std::string> dateTexts;
    CLI::App* date = app.add_subcommand("date", "read RFC 822 or RFC 3339 dates and print each in every form");
    date->add_flag("--local", dateLocal, "give the RFC 822 text and the automation date in local time (TZ)");
    date->add_option("TEXT", dateTexts, "dates such as \"Sun, 15 Oct 2023 12:00:00 GMT\" or 2023-10-15T12:00:00Z")
        ->required();
    date->footer("One line per text, tab-separated: RFC 822, RFC 3339, Unix time, automation date. A text that\n"
                 "does not parse is named on standard error with the reason, and the exit status is 1.");
    CLI::App* members = app.add_subcommand("members", "list the members of a class with what each does");
    members->add_option("PROGID", progId, "a program identifier such as QxString.QxString")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string where = "qxstring";
        // get_subcommands() gives the subcommands met during parsing, so an error in convert's
        // options is prefixed "qxstring convert" and the hint points to that subcommand's help.
        for (const CLI::App* sub : app.get_subcommands()) where += std::string(" ") + sub->get_name();
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", where.c_str(), e.what(), where.c_str());
        // Replaces CLI11's own error codes with the single usage status.
        return kExitUsage;
    }

    // The top-level -l wins over a subcommand given beside it.
    if (topList || list->parsed()) return runList();
    if (convert->parsed()) return runConvert(conv);
    // count tells whether the option was given at all, so an empty value still counts as a charset
    // request. encode -d runs the same decoding path as the decode subcommand.
    if (encode->parsed()) return runCodec(enc, enc.decode, encode->count("--charset") > 0);
    if (decode->parsed()) return runCodec(dec, true, decode->count("--charset") > 0);
    if (date->parsed()) return runDate(dateTexts, dateLocal);
    if (samples->parsed()) return runSamples(samplesDir);
    if (codepage->parsed()) return runCodePage(names);
    if (members->parsed()) return runMembers(progId);
    if (call->parsed()) return runCall(callWords);
    std::fputs(app.help().c_str(), stderr);
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // The conversions allocate and free blocks of a few MB for every piece of input; kept in
    // the heap instead of being mapped and unmapped each time, they cost no page faults.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    // Freed memory at the top of the heap goes back to the system only beyond 128 MiB, so the
    // buffers of one block stay available for the next.
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    // Parse errors are already handled inside run(). A mistake in the option setup, such as a name
    // registered twice, also throws a standard exception and ends here with status 1.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {  // in practice memory running out
        std::fprintf(stderr, "qxstring: %s\n", e.what());
        return kExitFailed;
    }
}
