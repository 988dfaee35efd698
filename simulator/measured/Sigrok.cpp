/*
 * Fills a Recording through libsigrok, either from a capture file or from an analyser sampled
 * live. Both ways run a libsigrok session whose packets reach one callback, which builds the
 * tracks on the first header or logic packet and then feeds them level changes. A Feed carries the
 * state between packets, and the sample count in it serves as the time. Once the data has ended,
 * Finish settles the sample rate and the capture's bounds. Errors come back as text, and an empty
 * string means success.
 */
#include "Sigrok.h"

#include "Compare.h"

#include <libsigrok/libsigrok.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bremmel::measured {
namespace {

// libsigrok's context, for one reading.
class Context {
public:
    Context()
    {
        sr_log_loglevel_set(SR_LOG_NONE);
        // A null Handle marks a failed start: callers test Get() for it, and the destructor then
        // leaves sr_exit out.
        if (sr_init(&Handle) != SR_OK) Handle = nullptr;
    }
    ~Context()
    {
        if (Handle) sr_exit(Handle);
    }
    // A copy would hold the same handle and call sr_exit on it a second time.
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;
    sr_context *Get() const { return Handle; }

private:
    sr_context *Handle = nullptr;
};

// What the session's packets carry, into a Recording.
struct Feed {
    // Neither pointer is owned: both targets must outlive the session that delivers the packets.
    Recording *Into = nullptr;
    const std::function<void(Recording &)> *Defined = nullptr;
    std::vector<std::pair<int, std::size_t>> Bits;  // a logic channel's bit, its track
    // The samples taken so far over all packets, which is also the time of the next packet's first
    // sample.
    std::uint64_t Samples = 0;
    // The last sample, masked to the measured bits. It is kept here so that a change falling
    // between two packets is still seen.
    std::uint64_t Previous = 0;
    // In samples a second; 0 until a packet, the device or the caller gives it.
    std::uint64_t Rate = 0;
    bool Begun = false, Ended = false;
    std::string Fault;
};

void Begin(Feed &F, const sr_dev_inst *Device)
{
    // Both the header and each logic packet come through here, and only the first may build the
    // tracks; later ones would throw away what has been recorded.
    if (F.Begun) return;
    F.Begun = true;
    Recording &R = *F.Into;
    R.Tracks.clear();
    std::vector<const sr_channel *> Logic;
    for (GSList *L = sr_dev_inst_channels_get(Device); L; L = L->next) {
        const auto *Channel = static_cast<const sr_channel *>(L->data);
        // A sample is held in a 64-bit word, so a channel from index 64 up has no bit there, and
        // shifting by its index would be undefined.
        if (Channel->type == SR_CHANNEL_LOGIC && Channel->enabled && Channel->index < 64) Logic.push_back(Channel);
    }
    std::sort(Logic.begin(), Logic.end(), [](auto *A, auto *B) { return A->index < B->index; });
    for (const sr_channel *Channel : Logic) {
        // The track count before the insertion is the new track's index. Channels left out make
        // the two numbers differ: with channels 0 and 3 enabled, bit 3 belongs to track 1.
        F.Bits.emplace_back(Channel->index, R.Tracks.size());
        R.Tracks.emplace_back(Channel->name, Channel->name);
        R.Tracks.back().Begin(0);
    }
    // The caller sees the tracks here, before any sample is in them, and may change them, for
    // instance to clear Kept. Their order and number must stay, because Bits refers to them by
    // index.
    if (*F.Defined) (*F.Defined)(R);
}

void Take(Feed &F, const sr_datafeed_logic &Logic)
{
    const std::size_t Unit = Logic.unitsize;
    if (Unit == 0) return;
    const auto *Bytes = static_cast<const unsigned char *>(Logic.data);
    // Whole samples only: the division drops bytes at the end that do not fill a unit.
    const std::uint64_t Count = Logic.length / Unit;
    std::uint64_t Mask = 0;
    // Bits of channels that are not measured are masked out, so that their changes do not make a
    // sample look different.
    for (const auto &[Bit, Index] : F.Bits) Mask |= std::uint64_t{1} << Bit;
    Recording &R = *F.Into;
    for (std::uint64_t I = 0; I < Count; ++I) {
        std::uint64_t Value = 0;
        // Copies the sample's low bytes without needing alignment; the rest of Value stays zero.
        // On a little-endian machine the two bytes 01 80 become 0x8001, which is channels 0 and 15
        // high.
        std::memcpy(&Value, Bytes + I * Unit, std::min<std::size_t>(Unit, 8));
        Value &= Mask;
        const std::uint64_t Time = F.Samples + I;
        // The first sample has nothing before it to compare with, so it gives each track its
        // level. As the tracks began at 0 too, no unknown stretch is counted.
        if (Time == 0) {
            for (const auto &[Bit, Index] : F.Bits)
                R.Tracks[Index].Set(0, (Value >> Bit & 1u) ? Level::High : Level::Low);
        } else if (Value != F.Previous) {
            // The exclusive or leaves a one just where a bit changed: from 0101 to 0110, only bits
            // 0 and 1 are set on their tracks.
            for (const auto &[Bit, Index] : F.Bits)
                if ((Value ^ F.Previous) >> Bit & 1u)
                    R.Tracks[Index].Set(Time, (Value >> Bit & 1u) ? Level::High : Level::Low);
        }
        F.Previous = Value;
    }
    // Moved on only after the loop, since the times inside it are this count plus the position in
    // the packet.
    F.Samples += Count;
}

// The session's datafeed callback. Data is the Feed given when the callback was added.
void Packet(const sr_dev_inst *Device, const sr_datafeed_packet *Packet, void *Data)
{
    Feed &F = *static_cast<Feed *>(Data);
    switch (Packet->type) {
    case SR_DF_HEADER:
        Begin(F, Device);
        break;
    // A rate announced in the stream replaces an earlier one, so the last one sent counts.
    case SR_DF_META: {
        const auto *Meta = static_cast<const sr_datafeed_meta *>(Packet->payload);
        for (GSList *L = Meta->config; L; L = L->next) {
            const auto *Config = static_cast<const sr_config *>(L->data);
            if (Config->key == SR_CONF_SAMPLERATE) F.Rate = g_variant_get_uint64(Config->data);
        }
        break;
    }
    case SR_DF_LOGIC:
        // Covers a stream whose logic comes without a header before it; after a header this does
        // nothing.
        Begin(F, Device);
        Take(F, *static_cast<const sr_datafeed_logic *>(Packet->payload));
        break;
    case SR_DF_END:
        F.Ended = true;
        break;
    default:
        break;
    }
}

// Closes the recording after the last packet and returns what is missing, if anything. It must run
// while the device still exists, as it may have to ask it for the rate.
std::string Finish(Feed &F, const sr_dev_inst *Device)
{
    Recording &R = *F.Into;
    if (F.Rate == 0 && Device) {
        GVariant *Value = nullptr;
        if (sr_config_get(sr_dev_inst_driver_get(Device), Device, nullptr, SR_CONF_SAMPLERATE, &Value) == SR_OK) {
            F.Rate = g_variant_get_uint64(Value);
            g_variant_unref(Value);
        }
    }
    if (!F.Begun || R.Tracks.empty()) return "no logic channel in it";
    if (F.Samples == 0) return "no sample in it";
    if (F.Rate == 0) return "it does not say its sample rate: give it, as in --format csv:samplerate=24000000";
    // One time unit is one sample: at 24 MHz, about 41.7 nanoseconds.
    R.SecondsPerUnit = R.SampleSeconds = 1.0 / static_cast<double>(F.Rate);
    R.Start = 0;
    // One past the last sample's index, so that the last sample lasts a full period: 1000 samples
    // run from 0 to 1000.
    R.End = F.Samples;
    for (Track &T : R.Tracks) T.Finish(R.End);
    return {};
}

// "key=value:key=value" into libsigrok's values of the types its options have.
GVariant *ValueOf(int Type, const std::string &Text)
{
    // Returns null where the text does not fit the type. A value comes back with a floating
    // reference, which the caller has to sink or hand to something that does.
    switch (Type) {
    case SR_T_UINT64: {
        std::uint64_t Value = 0;
        // Takes libsigrok's size suffixes as well as plain digits, so 24M reads as 24000000.
        return sr_parse_sizestring(Text.c_str(), &Value) == SR_OK ? g_variant_new_uint64(Value) : nullptr;
    }
    case SR_T_INT32: {
        char *End = nullptr;
        const long Value = std::strtol(Text.c_str(), &End, 10);
        // The number must use up the whole text: "12x" and an empty text are both refused.
        return End && *End == '\0' && !Text.empty() ? g_variant_new_int32(static_cast<gint32>(Value)) : nullptr;
    }
    case SR_T_FLOAT: {
        char *End = nullptr;
        const double Value = std::strtod(Text.c_str(), &End);
        return End && *End == '\0' && !Text.empty() ? g_variant_new_double(Value) : nullptr;
    }
    case SR_T_BOOL:
        // An empty text counts as true, so an option named without a value is switched on.
        if (Text.empty() || Text == "1" || Text == "true" || Text == "yes" || Text == "on")
            return g_variant_new_boolean(TRUE);
        if (Text == "0" || Text == "false" || Text == "no" || Text == "off") return g_variant_new_boolean(FALSE);
        return nullptr;
    case SR_T_STRING:
        return g_variant_new_string(Text.c_str());
    default:
        return nullptr;
    }
}

std::vector<std::pair<std::string, std::string>> Options(const std::string &Text)
{
    std::vector<std::pair<std::string, std::string>> Found;
    std::size_t At = 0;
    // Splits at colons, and each entry at its first equals sign: "a=1:b" gives a with "1" and b
    // with an empty value. A value may hold an equals sign but not a colon. After a trailing
    // colon, At equals the text's size, which substr still accepts; the empty entry is skipped.
    while (At <= Text.size() && !Text.empty()) {
        const auto Colon = Text.find(':', At);
        const std::string Entry = Text.substr(At, Colon == std::string::npos ? std::string::npos : Colon - At);
        const auto Equals = Entry.find('=');
        if (!Entry.empty())
            Found.emplace_back(Entry.substr(0, Equals), Equals == std::string::npos ? "" : Entry.substr(Equals + 1));
        if (Colon == std::string::npos) break;
        At = Colon + 1;
    }
    return Found;
}

// Checks the options against those the module knows, makes an input from them, then pushes the
// file through it in pieces. The packets this sets off arrive in F while sr_input_send and
// sr_input_end run.
std::string ReadInput(sr_context *Context, const sr_input_module *Module, const std::string &OptionText,
                      const std::string &Path, Feed &F)
{
    const sr_input_module *Chosen = Module;
    // The table owns its keys and values: destroying it frees each key and drops one reference to
    // each value, on the error paths too.
    GHashTable *Table =
        g_hash_table_new_full(g_str_hash, g_str_equal, g_free, reinterpret_cast<GDestroyNotify>(g_variant_unref));
    const sr_option **Known = sr_input_options_get(Chosen);
    for (const auto &[Key, Value] : Options(OptionText)) {
        const sr_option *Option = nullptr;
        for (const sr_option **O = Known; O && *O; ++O)
            if (Key == (*O)->id) Option = *O;
        if (!Option) {
            sr_input_options_free(Known);
            g_hash_table_destroy(Table);
            return "the " + std::string(sr_input_id_get(Chosen)) + " format has no option \"" + Key + "\"";
        }
        GVariant *Parsed = nullptr;
        // The option's default value shows which type the module expects, and the text is parsed
        // to that type.
        const GVariantType *Type = g_variant_get_type(Option->def);
        if (g_variant_type_equal(Type, G_VARIANT_TYPE_UINT64))
            Parsed = ValueOf(SR_T_UINT64, Value);
        else if (g_variant_type_equal(Type, G_VARIANT_TYPE_UINT32)) {
            // ValueOf has no case for 32-bit unsigned values, so they are parsed here as 64-bit
            // and refused above 4294967295 instead of being cut off.
            std::uint64_t N = 0;
            if (sr_parse_sizestring(Value.c_str(), &N) == SR_OK && N <= 0xFFFFFFFFu)
                Parsed = g_variant_new_uint32(static_cast<guint32>(N));
        } else if (g_variant_type_equal(Type, G_VARIANT_TYPE_INT32))
            Parsed = ValueOf(SR_T_INT32, Value);
        else if (g_variant_type_equal(Type, G_VARIANT_TYPE_DOUBLE))
            Parsed = ValueOf(SR_T_FLOAT, Value);
        else if (g_variant_type_equal(Type, G_VARIANT_TYPE_BOOLEAN))
            Parsed = ValueOf(SR_T_BOOL, Value);
        else if (g_variant_type_equal(Type, G_VARIANT_TYPE_STRING))
            Parsed = ValueOf(SR_T_STRING, Value);
        if (!Parsed) {
            sr_input_options_free(Known);
            g_hash_table_destroy(Table);
            return "the " + std::string(sr_input_id_get(Chosen)) + " format's option " + Key + " cannot be \"" + Value +
                   "\"";
        }
        // Sinking makes the floating reference a full one, which is what the table's
        // g_variant_unref later gives back.
        g_hash_table_insert(Table, g_strdup(Key.c_str()), g_variant_ref_sink(Parsed));
    }
    // Option points into this list, so the list can go only after the last option has been
    // checked.
    sr_input_options_free(Known);
    sr_input *Input = sr_input_new(Chosen, Table);
    g_hash_table_destroy(Table);
    if (!Input) return "libsigrok's " + std::string(sr_input_id_get(Chosen)) + " input does not take these options";

    std::string Fault;
    // Without O_NONBLOCK, opening a named pipe that has no writer would wait here for one.
    const int Descriptor = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    sr_session *Session = nullptr;
    if (Descriptor < 0) {
        Fault = std::string("cannot read it: ") + std::strerror(errno);
    } else if (sr_session_new(Context, &Session) != SR_OK) {
        Fault = "libsigrok cannot make a session";
    } else {
        sr_session_datafeed_callback_add(Session, Packet, &F);
        // Once the file is open, reads should wait for data again, or a slow pipe would end in an
        // error instead of being read to its end.
        fcntl(Descriptor, F_SETFL, fcntl(Descriptor, F_GETFL) & ~O_NONBLOCK);
        GString *Buffer = g_string_sized_new(1 << 20);
        bool Added = false;
        for (;;) {
            // Each turn restores the full length, which the last read may have cut down. One byte
            // stays free for the zero that GString keeps after its text.
            g_string_set_size(Buffer, Buffer->allocated_len - 1);
            const ssize_t Got = read(Descriptor, Buffer->str, Buffer->len);
            // A signal interrupted the read before any data came, so it is simply tried again.
            if (Got < 0 && errno == EINTR) continue;
            if (Got < 0) {
                Fault = std::string("cannot read on: ") + std::strerror(errno);
                break;
            }
            if (Got == 0) break;
            // The input takes the buffer's length as the amount of data, so it must match what was
            // read.
            g_string_set_size(Buffer, static_cast<gsize>(Got));
            if (sr_input_send(Input, Buffer) != SR_OK) {
                Fault = "libsigrok's " + std::string(sr_input_id_get(Chosen)) + " input refuses it";
                break;
            }
            // The input has a device only after it has read enough to know the channels. It is
            // asked after each piece, and the device joins the session once.
            if (sr_dev_inst *Device = sr_input_dev_inst_get(Input); Device && !Added) {
                sr_session_dev_add(Session, Device);
                Added = true;
            }
        }
        g_string_free(Buffer, TRUE);
        // Ending the input makes it process what it still holds, so the sample count is complete
        // only after this, and Finish has to follow it.
        if (Fault.empty() && sr_input_end(Input) != SR_OK)
            Fault = "libsigrok's " + std::string(sr_input_id_get(Chosen)) + " input finds it cut short";
        if (Fault.empty()) Fault = Finish(F, sr_input_dev_inst_get(Input));
    }
    if (Descriptor >= 0) close(Descriptor);
    sr_input_free(Input);
    if (Session) sr_session_destroy(Session);
    return Fault;
}

}  // namespace

bool SigrokBuilt()
{
    return true;
}

std::string ReadWithSigrok(const std::string &Path, const std::string &Format, Recording &Into,
                           const std::function<void(Recording &)> &Defined)
{
    // Declared first so that it is destroyed last, after the sessions and inputs made from it are
    // gone.
    Context Library;
    if (!Library.Get()) return "libsigrok does not start";
    Into = {};
    Into.Source = Path;
    Feed F;
    F.Into = &Into;
    F.Defined = &Defined;
    if (Format.empty()) {
        // A session file is a zip archive; anything else, libsigrok's formats tell.
        char Start[4] = {};
        // Only a peek at the first four bytes: the file is closed again and reopened by whatever
        // reads it. If this open fails, the scan below gets to report it.
        if (const int Descriptor = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); Descriptor >= 0) {
            const ssize_t Got = read(Descriptor, Start, sizeof Start);
            close(Descriptor);
            // A file shorter than four bytes cannot match, even where the bytes it has agree.
            if (Got == 4 && std::memcmp(Start, "PK\3\4", 4) == 0) {
                sr_session *Session = nullptr;
                if (sr_session_load(Library.Get(), Path.c_str(), &Session) != SR_OK)
                    return "not a session file that libsigrok can load";
                sr_session_datafeed_callback_add(Session, Packet, &F);
                std::string Fault;
                // sr_session_run returns only when playback has ended, so F is complete when
                // Finish looks at it.
                if (sr_session_start(Session) != SR_OK || sr_session_run(Session) != SR_OK)
                    Fault = "libsigrok cannot play the session back";
                GSList *Devices = nullptr;
                // This gives a list of the session's devices. The list itself is freed here,
                // separately from the devices in it.
                sr_session_dev_list(Session, &Devices);
                if (Fault.empty())
                    Fault = Finish(F, Devices ? static_cast<const sr_dev_inst *>(Devices->data) : nullptr);
                // Loading opened the file's devices; the session frees them, once closed.
                for (GSList *L = Devices; L; L = L->next) sr_dev_close(static_cast<sr_dev_inst *>(L->data));
                g_slist_free(Devices);
                sr_session_destroy(Session);
                Into.Said = "a session file";
                return Fault;
            }
        }
        const sr_input *Found = nullptr;
        if (sr_input_scan_file(Path.c_str(), &Found) != SR_OK || !Found)
            return "not a capture: neither a Value Change Dump, a session file nor a format libsigrok recognises "
                   "(name one with --format, e.g. --format csv or --format binary:samplerate=24000000)";
        const sr_input_module *Module = sr_input_module_get(Found);
        // Only the module is wanted from the scan. ReadInput makes its own input and reads the
        // file from the start.
        sr_input_free(Found);
        return ReadInput(Library.Get(), Module, {}, Path, F);
    }
    const auto Colon = Format.find(':');
    const std::string Name = Format.substr(0, Colon);
    // The cast is there because libsigrok's parameter is not const.
    const sr_input_module *Module = sr_input_find(const_cast<char *>(Name.c_str()));
    if (!Module) return "--format: libsigrok has no input format \"" + Name + "\"";
    return ReadInput(Library.Get(), Module, Colon == std::string::npos ? "" : Format.substr(Colon + 1), Path, F);
}

namespace {

// The rates a device offers: a list, or steps from a lowest to a highest.
std::uint64_t RateFor(sr_dev_driver *Driver, sr_dev_inst *Device, double Wanted, std::string &How)
{
    GVariant *Offered = nullptr;
    if (sr_config_list(Driver, Device, nullptr, SR_CONF_SAMPLERATE, &Offered) != SR_OK || !Offered) return 0;
    std::vector<std::uint64_t> Rates;
    bool Steps = false;
    if (GVariant *List = g_variant_lookup_value(Offered, "samplerates", G_VARIANT_TYPE("at"))) {
        gsize Count = 0;
        const auto *Values = static_cast<const guint64 *>(g_variant_get_fixed_array(List, &Count, sizeof(guint64)));
        // The array belongs to the variant, so the rates are copied out before the variant is
        // released.
        Rates.assign(Values, Values + Count);
        g_variant_unref(List);
    } else if (GVariant *Range = g_variant_lookup_value(Offered, "samplerate-steps", G_VARIANT_TYPE("at"))) {
        gsize Count = 0;
        const auto *Values = static_cast<const guint64 *>(g_variant_get_fixed_array(Range, &Count, sizeof(guint64)));
        // The first two values are the lowest and the highest rate; with fewer, Rates stays empty
        // and the result is 0, for unknown.
        if (Count >= 2) Rates = {Values[0], Values[1]};
        Steps = true;
        g_variant_unref(Range);
    }
    g_variant_unref(Offered);
    if (Rates.empty()) return 0;
    std::sort(Rates.begin(), Rates.end());
    // Stands if no listed rate is high enough.
    std::uint64_t Chosen = Rates.back();
    if (Steps) {
        Chosen = static_cast<std::uint64_t>(
            std::clamp(Wanted, static_cast<double>(Rates.front()), static_cast<double>(Rates.back())));
    } else {
        // In ascending order, the first rate that suffices is the lowest that does. Of 1, 8 and 24
        // MHz, a wish for 10 MHz takes 24, and so does a wish for 48, as the highest there is.
        for (std::uint64_t Rate : Rates)
            if (static_cast<double>(Rate) >= Wanted) {
                Chosen = Rate;
                break;
            }
    }
    How = static_cast<double>(Chosen) >= Wanted
              ? "the outputs need " + RateText(Wanted)
              : "the highest the analyser offers; the outputs need " + RateText(Wanted);
    return Chosen;
}

}  // namespace

std::string CaptureLive(const AnalyserRequest &Request, Recording &Into,
                        const std::function<void(Recording &)> &Defined)
{
    Context Library;
    if (!Library.Get()) return "libsigrok does not start";
    Into = {};
    const auto Colon = Request.Driver.find(':');
    const std::string Name = Request.Driver.substr(0, Colon);
    sr_dev_driver *Driver = nullptr;
    std::string Names;
    for (sr_dev_driver **D = sr_driver_list(Library.Get()); D && *D; ++D) {
        if (Name == (*D)->name) Driver = *D;
        Names += (Names.empty() ? "" : " ") + std::string((*D)->name);
    }
    if (!Driver) return "--analyzer: libsigrok has no driver \"" + Name + "\" (fx2lafw for the common FX2 analysers)";
    if (sr_driver_init(Library.Get(), Driver) != SR_OK) return "--analyzer: the " + Name + " driver does not start";

    // The options a scan takes (conn=, serialcomm=...) go to the scan; the others are
    // set on the device found, or on the channel groups that take them.
    GSList *Scan = nullptr;
    std::vector<std::pair<const sr_key_info *, GVariant *>> Later;
    // Each parsed value sits in just one of Scan and Later, with one reference held, so this gives
    // each back once. Every return after the first value is parsed has to call it.
    const auto FreeAll = [&] {
        for (GSList *L = Scan; L; L = L->next) {
            auto *Config = static_cast<sr_config *>(L->data);
            g_variant_unref(Config->data);
            g_free(Config);
        }
        g_slist_free(Scan);
        for (auto &[Key, Value] : Later) g_variant_unref(Value);
    };
    GArray *ScanKeys = sr_driver_scan_options_list(Driver);
    for (const auto &[Key, Value] : Options(Colon == std::string::npos ? "" : Request.Driver.substr(Colon + 1))) {
        const sr_key_info *Info = sr_key_info_name_get(SR_KEY_CONFIG, Key.c_str());
        GVariant *Parsed = Info ? ValueOf(Info->datatype, Value) : nullptr;
        if (!Parsed) {
            if (ScanKeys) g_array_free(ScanKeys, TRUE);
            FreeAll();
            return "--analyzer: " +
                   (Info ? "option " + Key + " cannot be \"" + Value + "\"" : "no option \"" + Key + "\"");
        }
        // A later value may be offered to the device and then to several channel groups. A
        // floating reference would be used up by the first call.
        g_variant_ref_sink(Parsed);
        bool ForScan = false;
        for (guint I = 0; ScanKeys && I < ScanKeys->len; ++I)
            if (g_array_index(ScanKeys, std::uint32_t, I) == Info->key) ForScan = true;
        if (ForScan) {
            auto *Config = static_cast<sr_config *>(g_malloc0(sizeof(sr_config)));
            Config->key = Info->key;
            Config->data = Parsed;
            Scan = g_slist_append(Scan, Config);
        } else {
            Later.emplace_back(Info, Parsed);
        }
    }
    if (ScanKeys) g_array_free(ScanKeys, TRUE);
    GSList *Devices = sr_driver_scan(Driver, Scan);
    if (!Devices) {
        FreeAll();
        return "--analyzer: the " + Name +
               " driver finds no analyser: is it plugged in, and may this user open it (the udev rules of "
               "libsigrok's package)?";
    }
    auto *Device = static_cast<sr_dev_inst *>(Devices->data);
    // Frees only the list; the devices in it stay, and the first one is used.
    g_slist_free(Devices);
    // The device must be open before its settings can be changed below.
    if (sr_dev_open(Device) != SR_OK) {
        FreeAll();
        return "--analyzer: the " + Name + " analyser found does not open (in use by another program?)";
    }
    std::string Fault;
    // The device as a whole is tried first, then each of its channel groups; one group accepting
    // is enough.
    for (auto &[Info, Value] : Later) {
        if (sr_config_set(Device, nullptr, Info->key, Value) == SR_OK) continue;
        bool Taken = false;
        for (GSList *G = sr_dev_inst_channel_groups_get(Device); G; G = G->next)
            if (sr_config_set(Device, static_cast<sr_channel_group *>(G->data), Info->key, Value) == SR_OK)
                Taken = true;
        if (!Taken) Fault = "--analyzer: the " + Name + " analyser does not take " + Info->id;
    }
    // Only the logic channels are measured.
    for (GSList *L = sr_dev_inst_channels_get(Device); L; L = L->next) {
        auto *Channel = static_cast<sr_channel *>(L->data);
        if (Channel->type != SR_CHANNEL_LOGIC) sr_dev_channel_enable(Channel, FALSE);
    }
    std::string How = "as asked";
    std::uint64_t Rate = Request.SampleRate;
    // A rate of 0 in the request asks for one to be chosen from those the device offers.
    if (Fault.empty() && Rate == 0) {
        Rate = RateFor(Driver, Device, Request.WantedRate, How);
        if (Rate == 0) Fault = "--analyzer: the " + Name + " analyser does not say its sample rates: give --samplerate";
    }
    if (Fault.empty() && sr_config_set(Device, nullptr, SR_CONF_SAMPLERATE, g_variant_new_uint64(Rate)) != SR_OK)
        Fault = "--samplerate: the " + Name + " analyser does not sample at " + RateText(static_cast<double>(Rate));
    // Multiplying first keeps short captures from rounding to nothing: 500 samples a second for 10
    // ms is 5 samples, where 10 / 1000 would already be 0.
    const std::uint64_t Samples = Rate * Request.Milliseconds / 1000;
    // A limit in samples is preferred; a limit in milliseconds is tried only if the device refuses
    // it.
    if (Fault.empty() &&
        sr_config_set(Device, nullptr, SR_CONF_LIMIT_SAMPLES, g_variant_new_uint64(Samples)) != SR_OK &&
        sr_config_set(Device, nullptr, SR_CONF_LIMIT_MSEC, g_variant_new_uint64(Request.Milliseconds)) != SR_OK)
        Fault = "--time: the " + Name + " analyser takes no limit on a capture's length";

    Feed F;
    F.Into = &Into;
    F.Defined = &Defined;
    sr_session *Session = nullptr;
    if (Fault.empty() && sr_session_new(Library.Get(), &Session) != SR_OK) Fault = "libsigrok cannot make a session";
    if (Fault.empty()) {
        sr_session_dev_add(Session, Device);
        sr_session_datafeed_callback_add(Session, Packet, &F);
        if (sr_session_start(Session) != SR_OK) {
            Fault = "--analyzer: the " + Name + " analyser does not start a capture";
        } else {
            // An analyser that stops answering must not hold the tool: the session is
            // stopped a few seconds after the capture should have ended.
            std::mutex Lock;
            std::condition_variable Done;
            bool Finished = false;
            std::atomic<bool> TimedOut = false;
            std::thread Watch([&] {
                std::unique_lock Held(Lock);
                // Twice the capture's length plus five seconds: a capture of 1000 ms is given 7
                // seconds.
                const auto Deadline =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(Request.Milliseconds * 2 + 5000);
                // The predicate is tested before waiting and after each wake-up, so a capture that
                // ends before this thread waits is not missed, and a stray wake-up does not end
                // the wait.
                if (!Done.wait_until(Held, Deadline, [&] { return Finished; })) {
                    TimedOut = true;
                    // Stopping the session from this thread is what lets sr_session_run return in
                    // the other one.
                    sr_session_stop(Session);
                }
            });
            sr_session_run(Session);
            {
                std::lock_guard Held(Lock);
                Finished = true;
            }
            Done.notify_all();
            // The watcher uses these locals and the session by reference, so it must have ended
            // before they go.
            Watch.join();
            // Tested first because a capture that timed out is usually short of samples too, and
            // would otherwise be reported as ended by the analyser.
            if (TimedOut)
                Fault = "--analyzer: the " + Name + " analyser stopped sending after " + std::to_string(F.Samples) +
                        " of " + std::to_string(Samples) + " samples";
            else if (F.Samples < Samples)
                Fault = "--analyzer: the " + Name + " analyser ended the capture after " + std::to_string(F.Samples) +
                        " of " + std::to_string(Samples) + " samples (unplugged?)";
        }
        // The rate that was set is known here, so Finish need not ask the device for it.
        F.Rate = Rate;
        if (Fault.empty()) Fault = Finish(F, Device);
    }
    // The session goes before the device it uses is closed; both happen after a fault as well.
    if (Session) sr_session_destroy(Session);
    sr_dev_close(Device);
    FreeAll();
    Into.Source = Name + " analyser";
    Into.Said = "sampled at " + RateText(static_cast<double>(Rate)) + " (" + How + ")";
    return Fault;
}

}  // namespace bremmel::measured
