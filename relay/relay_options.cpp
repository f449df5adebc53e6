// The console relay's settings, from the command line and the
// configuration file, and the admission rules they give.
#include "relay/relay_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/sockets.h"
#include "protocol/wire.h"
#include "settings/setting_names.h"

using namespace plat;

namespace {

// A file larger than this is not a configuration file (or never ends).
constexpr std::size_t CONFIG_FILE_BOUND = 1024 * 1024;

// ParseCommandLine acts on the last four kinds itself and hands the others to Apply, which stores
// them in a SettingsLayer. A new kind needs a row in OPTIONS and a case in one of the two
// switches.
enum class Kind {
    Port, Bind, Allow, MaxPerAddress, MaxClients, Verbose, Name, NoAnnounce, Config, OptionalConfig, Help, Version
};

struct OptionName {
    const char* name;  // without the dashes
    Kind kind;
    bool takesValue;
    bool inFile;  // may stand in the configuration file
};

constexpr OptionName OPTIONS[] = {
    {"port", Kind::Port, true, true},
    {"bind", Kind::Bind, true, true},
    {"allow", Kind::Allow, true, true},
    {"max-per-address", Kind::MaxPerAddress, true, true},
    {"max-clients", Kind::MaxClients, true, true},
    {"verbose", Kind::Verbose, false, true},
    {"name", Kind::Name, true, true},
    {"no-announce", Kind::NoAnnounce, false, true},
    {"config", Kind::Config, true, false},
    {"optional-config", Kind::OptionalConfig, true, false},
    {"help", Kind::Help, false, false},
    {"version", Kind::Version, false, false},
};

// Looks for an exact match, so abbreviated names are not found. With inFile set, a row that may
// not stand in the file is passed over, so "config" inside a configuration file ends as an unknown
// option, and a file cannot pull in another one.
const OptionName* FindOption(const std::string& name, bool inFile) {
    for (const OptionName& option : OPTIONS)
        if (name == option.name && (option.inFile || !inFile)) return &option;
    return nullptr;
}

// "problem 'value'", as every complaint about a value reads.
std::string Problem(const std::string& problem, const std::string& value) { return problem + " '" + value + "'"; }

// A decimal number from 0 to limit without a sign or leading zeros,
// digits only, up to its end at stop (or at the end of text).
bool ParseDecimal(const char* text, const char* stop, unsigned limit, unsigned* value) {
    // An empty number fails here, which also catches "1..2.3" and a "/" with nothing behind it. A
    // lone "0" passes, "00" and "007" do not.
    if (text == stop || (text[0] == '0' && text + 1 != stop)) return false;
    unsigned number = 0;
    for (const char* p = text; p != stop; ++p) {
        if (*p < '0' || *p > '9') return false;
        number = number * 10 + static_cast<unsigned>(*p - '0');
        // Checking after each digit keeps number at or below limit before the next multiplication,
        // so a long row of digits cannot overflow with the small limits used here. "256" against
        // 255 goes 2, 25, 256 and fails. On failure *value is left untouched.
        if (number > limit) return false;
    }
    *value = number;
    return true;
}

// A dotted IPv4 address of four decimal numbers from 0 to 255, without
// leading zeros, in host order.
bool ParseAddress(const char* text, const char* stop, std::uint32_t* address) {
    std::uint32_t result = 0;
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        const char* dot = stop;
        // The first three numbers must end at a dot, and a missing one gives null and fails below.
        // The fourth runs to stop, so a fifth part fails as well: in "1.2.3.4.5" the last number
        // would be "4.5", whose dot is no digit.
        if (i < 3) dot = static_cast<const char*>(std::memchr(p, '.', static_cast<std::size_t>(stop - p)));
        unsigned byte;
        if (!dot || !ParseDecimal(p, dot, 255, &byte)) return false;
        result = result << 8 | byte;
        p = dot + 1;
    }
    *address = result;
    return true;
}

bool ParseAddress(const std::string& text, std::uint32_t* address) {
    return ParseAddress(text.data(), text.data() + text.size(), address);
}

// An address with an optional "/PREFIX" of 0 to 32 bits; a plain address
// is the one host. Bits of the address outside the prefix are dropped.
bool ParseNetwork(const std::string& text, Network* network) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* slash = static_cast<const char*>(std::memchr(begin, '/', text.size()));
    unsigned prefix = 32;
    std::uint32_t address;
    if (!ParseAddress(begin, slash ? slash : end, &address)) return false;
    if (slash && !ParseDecimal(slash + 1, end, 32, &prefix)) return false;
    // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined. For 24 the
    // shift is 8 and the mask 0xFFFFFF00.
    network->mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    network->address = address & network->mask;
    return true;
}

// Zero is refused, so the 0 that stands for "no limit" in RelaySettings::maxPerAddress comes only
// from the default in CombineSettings and cannot be written as an option.
bool ParseCount(const std::string& text, int* count) {
    unsigned value;
    if (!ParseDecimal(text.data(), text.data() + text.size(), MAX_CLIENTS, &value) || value == 0) return false;
    *count = static_cast<int>(value);
    return true;
}

// Takes an option's value into layer; spelled is the option as it was
// written ("--allow" or "allow"). Empty, or the complaint.
std::string Apply(const OptionName& option, const std::string& spelled, const std::string& value,
                  SettingsLayer& layer) {
    switch (option.kind) {
    case Kind::Port:
        layer.port = PortNumber(value.c_str());
        return "";
    case Kind::Bind: {
        std::uint32_t address;
        if (!ParseAddress(value, &address))
            return Problem(spelled + " needs an IPv4 address such as 127.0.0.1, not", value);
        // Keeps each address once within the layer, as SettingsLayer promises. A repeated option
        // is accepted without complaint.
        if (std::find(layer.binds.begin(), layer.binds.end(), address) == layer.binds.end())
            layer.binds.push_back(address);
        return "";
    }
    case Kind::Allow: {
        Network network;
        if (!ParseNetwork(value, &network))
            return Problem(spelled + " needs a network such as 192.168.1.0/24 or one address, not", value);
        // Repeated or overlapping networks may pile up here; Decide asks only whether at least one
        // of them holds the peer.
        layer.allowed.push_back(network);
        return "";
    }
    case Kind::MaxPerAddress:
    case Kind::MaxClients: {
        int count;
        // The 63 in the text is written out by hand and has to follow MAX_CLIENTS, the limit
        // ParseCount checks against.
        if (!ParseCount(value, &count)) return Problem(spelled + " needs a number from 1 to 63, not", value);
        (option.kind == Kind::MaxClients ? layer.maxClients : layer.maxPerAddress) = count;
        return "";
    }
    case Kind::Verbose:
        layer.verbose = true;
        return "";
    case Kind::Name:
        if (value.empty()) return Problem(spelled + " needs a name, not", value);
        layer.name = value;
        return "";
    case Kind::NoAnnounce:
        layer.noAnnounce = true;
        return "";
    case Kind::Config:
    case Kind::OptionalConfig:
    case Kind::Help:
    case Kind::Version:
        break;  // the command line's own
    }
    return "";
}

// Counting '\r' as blank lets Trimmed take off what a CRLF file leaves at the end of each line
// once it is split at '\n'.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string Trimmed(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// One line of the file, its comment already cut off and trimmed.
std::string ReadConfigLine(const std::string& line, SettingsLayer& file) {
    // The name ends at the first blank or "=", so "max-clients 20", "max-clients=20" and
    // "max-clients = 20" all give the name "max-clients" and the value "20".
    std::size_t nameEnd = 0;
    while (nameEnd < line.size() && !IsBlank(line[nameEnd]) && line[nameEnd] != '=') ++nameEnd;
    const std::string name = line.substr(0, nameEnd);
    std::string value = Trimmed(line.substr(nameEnd));
    // Only one "=" is taken off, so "name ==x" gives the value "=x". Blanks inside a value stay.
    if (!value.empty() && value[0] == '=') value = Trimmed(value.substr(1));
    const OptionName* option = FindOption(name, true);
    if (!option) return Problem("unknown option", name);
    if (option->takesValue && value.empty()) return Problem("missing value for", name);
    // A flag with a bare "=" behind it passes, as its value is empty by now; ParseCommandLine
    // refuses "--verbose=" instead.
    if (!option->takesValue && !value.empty()) return Problem(name + " takes no value, not", value);
    return Apply(*option, name, value, file);
}

}  // namespace

// Stops at the first problem, and line then keeps what the earlier arguments put into it.
// Configuration files are only noted here, not opened; ReadConfigFile reads them.
std::string ParseCommandLine(int argc, char** argv, CommandLine& line) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.compare(0, 2, "--") != 0)
            return Problem(argument[0] == '-' ? "unknown option" : "unexpected argument", argument);
        const std::size_t equals = argument.find('=');
        // The argument starts with two dashes, so equals is at least 2 when found. In "--port=80"
        // it is 6, and the 4 characters from position 2 are "port".
        const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const OptionName* option = FindOption(name, false);
        if (!option || (equals != std::string::npos && !option->takesValue)) return Problem("unknown option", argument);
        // Complaints about a value name the option alone, without the "=value" that argument may
        // still carry.
        const std::string spelled = std::string("--") + option->name;
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (option->takesValue) {
            if (i + 1 >= argc) return Problem("missing value for", argument);
            // The next argument is taken whatever it looks like: "--name --verbose" sets the name
            // to "--verbose" and leaves the flag off. Advancing i keeps the loop from reading it
            // again as an option.
            value = argv[++i];
        }
        switch (option->kind) {
        case Kind::Config:
        case Kind::OptionalConfig:
            if (value.empty()) return Problem(spelled + " needs a file, not", value);
            line.configFiles.push_back({value, option->kind == Kind::OptionalConfig});
            break;
        case Kind::Help:
            // Parsing goes on after help or version, so a mistake further along is still reported.
            line.help = true;
            break;
        case Kind::Version:
            line.version = true;
            break;
        default:
            if (std::string problem = Apply(*option, spelled, value, line.settings); !problem.empty()) return problem;
        }
    }
    return "";
}

std::string ReadConfigFile(const ConfigFile& file, SettingsLayer& layer, bool* missing) {
    const std::string& path = file.path;
    if (missing) *missing = false;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    // Only a file that does not exist is forgiven. An optional file that is there but cannot be
    // opened, for example for lack of permission, is still a complaint.
    if (!in && errno == ENOENT && file.optional) {
        if (missing) *missing = true;
        return "";
    }
    if (!in) return path + ": cannot be read: " + std::strerror(errno);
    // The file is read in chunks, and reading stops once text has grown past the bound, so an
    // endless source ends after at most one chunk too many. A file of exactly 1 MiB is still
    // accepted.
    std::string text;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0 && text.size() <= CONFIG_FILE_BOUND) text.append(chunk, n);
    const bool failed = std::ferror(in) != 0;
    // Saved before fclose, which may change errno.
    const int code = errno;
    std::fclose(in);
    if (failed) return path + ": cannot be read: " + std::strerror(code);
    if (text.size() > CONFIG_FILE_BOUND) return path + ": is larger than 1 MiB, too large for a configuration file";

    // Lines are applied to a copy that replaces layer only after the last one has passed, so a bad
    // line in the middle leaves the caller's settings as they were. Starting from layer rather
    // than from nothing lets several files build on each other.
    SettingsLayer read = layer;
    int number = 0;
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        // Steps over the line break. After a last line without one, begin lands past the end of
        // text and the loop stops.
        begin = end + 1;
        ++number;
        // The comment is cut before the line is split, so no value in the file can contain "#".
        // Without a "#", find gives npos and the whole line is kept.
        line = Trimmed(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        if (std::string problem = ReadConfigLine(line, read); !problem.empty())
            return path + ":" + std::to_string(number) + ": " + problem;
    }
    layer = read;
    return "";
}

RelaySettings CombineSettings(const SettingsLayer& file, const SettingsLayer& commandLine) {
    RelaySettings settings;
    // The command line wins over the file and the file over the default. The single numbers and
    // the name below follow the same order.
    settings.port = commandLine.port.value_or(file.port.value_or(PortNumber(DEFAULT_PORT_TEXT)));
    settings.binds = file.binds;
    for (std::uint32_t address : commandLine.binds)
        if (std::find(settings.binds.begin(), settings.binds.end(), address) == settings.binds.end())
            settings.binds.push_back(address);
    settings.allowed = file.allowed;
    // The command line can widen the file's networks but not narrow them. If the file names none,
    // its first "allow" turns "everybody" into that one network.
    settings.allowed.insert(settings.allowed.end(), commandLine.allowed.begin(), commandLine.allowed.end());
    settings.maxPerAddress = commandLine.maxPerAddress.value_or(file.maxPerAddress.value_or(0));
    settings.maxClients = commandLine.maxClients.value_or(file.maxClients.value_or(MAX_CLIENTS));
    // A flag set in either source holds, and neither can take back what the other has set.
    settings.verbose = file.verbose || commandLine.verbose;
    settings.announce = !file.noAnnounce && !commandLine.noAnnounce;
    settings.name = commandLine.name.value_or(file.name.value_or(""));
    return settings;
}

std::vector<sockaddr_in> ListenAddresses(const RelaySettings& settings) {
    sockaddr_in where;
    std::memset(&where, 0, sizeof where);  // INADDR_ANY: every local interface
    where.sin_family = AF_INET;
    where.sin_port = htons(settings.port);
    // Without a bind the zeroed address stays, giving one listener on all interfaces rather than
    // none.
    if (settings.binds.empty()) return {where};
    std::vector<sockaddr_in> addresses;
    for (std::uint32_t address : settings.binds) {
        where.sin_addr.s_addr = htonl(address);
        addresses.push_back(where);
    }
    return addresses;
}

// The checks run in a fixed order, so a peer outside the networks gets Close even when the relay
// is full. *reason is written on every path and must not be null; it is null again after an
// admission.
Admission Decide(const RelaySettings& settings, std::uint32_t peer, int fromPeer, int clientCount,
                 const char** reason) {
    auto holdsPeer = [peer](const Network& network) { return (peer & network.mask) == network.address; };
    const bool allowed =
        settings.allowed.empty() || std::any_of(settings.allowed.begin(), settings.allowed.end(), holdsPeer);
    if (!allowed) {
        *reason = "not allowed";
        return Admission::Close;
    }
    // fromPeer does not count the new connection, hence the >=: with a limit of 2, a peer that
    // holds 2 is refused its third. The client count below works the same way.
    if (settings.maxPerAddress > 0 && fromPeer >= settings.maxPerAddress) {
        *reason = "too many from this address";
        return Admission::TooMany;
    }
    if (clientCount >= settings.maxClients) {
        *reason = "full";
        return Admission::TooMany;
    }
    *reason = nullptr;
    return Admission::Admit;
}
