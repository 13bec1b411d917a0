// sound_pack: makes a sound pack from Ogg Vorbis files and sounds synthesised here (the syntax is
// in kUsage below).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/sound_pack_writer.h"

namespace {

// Applies to synthesised members only: it turns milliseconds into frames, sets the fade length and
// is passed to the encoder. A member read with ogg: keeps whatever rate its stream has.
constexpr int kRate = 44100;

const char kUsage[] = R"(usage:
  sound_pack OUT.bin MEMBER...
      writes a sound pack: version 1, one entry per member {size, offset, loop-start sample,
      sample count}, then the members, each a complete Ogg Vorbis stream
  sound_pack --help
      prints this text

Members:
  ogg:FILE.ogg                 an Ogg Vorbis file as it stands
  silence:MS                   silence
  tone:HZ:MS                   a sine with short fades at both ends
  glide:FROM_HZ:TO_HZ:MS       a sine gliding from one pitch to another
Each may end in @LOOP_START and @SAMPLE_COUNT (as stored in the member's entry; a sample count
of 0 means the stream's own length). Synthesised members are stereo at 44100 Hz, 16 bits,
encoded at quality 0.4.

Exit status: 0 success, 1 a member or the pack that cannot be made, 2 wrong arguments.
)";

// Empty pieces are kept and the result has at least one element, even for an empty text, so
// callers may read element 0 unchecked. "tone::50" split at ':' gives "tone", "" and "50"; Number
// then refuses the empty one.
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(sep, start);
        parts.push_back(
            text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// The whole text has to be used up, so "12ms" fails at the 'm'. The test *out >= 0 turns away
// negative values and also NaN, for which the comparison is false. *out is written even when the
// result is false.
bool Number(const std::string& text, double* out) {
    char* end = nullptr;
    *out = std::strtod(text.c_str(), &end);
    return !text.empty() && end != nullptr && *end == 0 && *out >= 0;
}

bool Frames(const std::string& ms, int* frames) {
    double v = 0;
    // The limit of ten minutes also keeps the product within an int: 600000 ms gives 26,460,000
    // frames. Fractions of a frame are cut off, so 0.02 ms (0.882 frames) becomes 0, which
    // MakeMember refuses.
    if (!Number(ms, &v) || v > 600000) return false;
    *frames = static_cast<int>(v * kRate / 1000.0);
    return true;
}

bool MakeMember(const std::string& text, kqtools::SoundPackMember* member, std::string* error) {
    // The '@' suffixes come off before the kind is looked at, so a file name holding '@' is cut
    // there too and its rest is read as the loop start.
    std::vector<std::string> at = Split(text, '@');
    if (at.size() > 3) {
        *error = "too many '@' in " + text;
        return false;
    }
    double loop = 0, count = 0;
    if ((at.size() > 1 && !Number(at[1], &loop)) || (at.size() > 2 && !Number(at[2], &count))) {
        *error = "bad loop start or sample count in " + text;
        return false;
    }
    member->loopStart = static_cast<std::uint32_t>(loop);
    member->sampleCount = static_cast<std::uint32_t>(count);
    const std::string& body = at[0];
    // Tested before the split at ':' so that a path may contain colons itself, such as one with a
    // drive letter.
    if (body.rfind("ogg:", 0) == 0) {
        std::ifstream in(body.substr(4), std::ios::binary);
        if (!in) {
            *error = "cannot read " + body.substr(4);
            return false;
        }
        member->ogg.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return true;
    }
    std::vector<std::string> p = Split(body, ':');
    std::vector<std::int16_t> pcm;
    int frames = 0;
    double a = 0, b = 0;
    // Each branch checks the number of fields before it reads p[1] and beyond. A wrong count or a
    // bad number makes the condition false and ends in the "unknown member" error.
    if (p[0] == "silence" && p.size() == 2 && Frames(p[1], &frames)) {
        pcm = kqtools::SilencePcm(frames, 2);
    } else if (p[0] == "tone" && p.size() == 3 && Number(p[1], &a) && Frames(p[2], &frames)) {
        // The same pitch at both ends gives a steady tone. kRate / 200 is an integer division: 220
        // frames, about 5 ms.
        pcm = kqtools::TonePcm(frames, 2, kRate, a, a, 0.5, kRate / 200, 0);
    } else if (p[0] == "glide" && p.size() == 4 && Number(p[1], &a) && Number(p[2], &b) &&
               Frames(p[3], &frames)) {
        pcm = kqtools::TonePcm(frames, 2, kRate, a, b, 0.5, kRate / 200, 0);
    } else {
        *error = "unknown member " + text;
        return false;
    }
    if (frames < 1) {
        *error = "empty member " + text;
        return false;
    }
    return kqtools::EncodeOggVorbis(pcm, 2, kRate, 0.4f, &member->ogg, error);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::vector<kqtools::SoundPackMember> members;
    std::string error;
    // Members are built in memory in argument order, which is their order in the pack. The first
    // failure ends the run before WriteSoundPack is called.
    for (int i = 2; i < argc; ++i) {
        members.emplace_back();
        if (!MakeMember(argv[i], &members.back(), &error)) {
            std::fprintf(stderr, "sound_pack: %s\n", error.c_str());
            return 1;
        }
    }
    if (!kqtools::WriteSoundPack(argv[1], members, &error)) {
        std::fprintf(stderr, "sound_pack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
