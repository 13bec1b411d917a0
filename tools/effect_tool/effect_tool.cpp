// effect_tool: writes the scene effects' data files (the syntax is in kUsage below).
#include <cstdio>
#include <string>
#include <vector>

#include "formats/anm_writer.h"

namespace {

// Turns the words of an "anm" command into an animation definition and has it written to a file.
// main takes off the command word and Anm reads the rest: the output path, then option and value
// pairs, each parsed straight into the definition. Faults in the arguments go through Wrong and
// give status 2, while a definition that fails the writer's check, or a failed write, gives status
// 1.
const char kUsage[] = R"(usage:
  effect_tool anm OUT.cd3 [--layout 0|1] [--se DELAY:NUMBER] --images ID,... --frames F:H:S,...
      writes a full-screen animation ("Anm%03d.cd3", played from the archive kq7730.bin):
        --layout 0      one picture per image: the image's 1024 x 576 at its top-left (default)
        --layout 1      three pictures per image, each stretched over the screen:
                        sub-picture 0 = 640 x 480 at (0, 0), 1 = 640 x 480 at (0, 480),
                        2 = the two 320 x 480 halves at (640, 0) and (640, 480) side by side
        --se DELAY:NUMBER  sound effect NUMBER after DELAY ticks of 17 ms (default: none)
        --images ID,...    background image ids: n names image (n - 1) % 512 of the image set
                           "bg%04d.4ag" numbered (n - 1) / 512 in the data folder
        --frames FRAME:HOLD:STEP,...  the pictures in order: FRAME is the image's index in
                           --images (layout 1: index * 3 + sub-picture), STEP the cross-fade's
                           increase per tick (256: at once), HOLD the ticks it then stays
  effect_tool --help
      prints this text

Exit status: 0 success, 1 a definition the game cannot play or a file that cannot be written,
2 wrong arguments.
)";

// Prints the reason before the usage text and returns 2, so callers can return its result
// directly.
int Wrong(const std::string& why) {
    std::fprintf(stderr, "effect_tool: %s\n", why.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

int Anm(const std::vector<std::string>& args) {
    if (args.empty()) return Wrong("no output file");
    kqtools::AnmDefinition anm;
    bool images = false, frames = false;
    std::string error;
    // args[0] is the output path, so the pairs start at 1 and each round takes two words.
    for (std::size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return Wrong(args[i] + " needs a value");
        const std::string& option = args[i];
        const std::string& value = args[i + 1];
        bool ok = true;
        if (option == "--layout") {
            // Compared as text, so "01" is refused too.
            ok = value == "0" || value == "1";
            if (!ok) error = "layout " + value + " (0 or 1)";
            // A bad value stores 0 here, but the !ok test below returns before the definition is
            // used.
            anm.layout = value == "1" ? 1 : 0;
        } else if (option == "--se") {
            // Without --se both fields keep their default of 0.
            ok = kqtools::ParseAnmSound(value, &anm.seDelay, &anm.seNumber, &error);
        } else if (option == "--images") {
            ok = kqtools::ParseAnmImageIds(value, &anm.imageIds, &error);
            images = true;
        } else if (option == "--frames") {
            ok = kqtools::ParseAnmPictures(value, &anm.pictures, &error);
            frames = true;
        } else {
            return Wrong("unknown option " + option);
        }
        if (!ok) return Wrong(error);
    }
    // Missing options are caught here to give the usage text and status 2; left to WriteAnmFile,
    // the empty lists would be refused with status 1.
    if (!images || !frames) return Wrong("--images and --frames are needed");
    if (!kqtools::WriteAnmFile(args[0], anm, &error)) {
        std::fprintf(stderr, "effect_tool: %s: %s\n", args[0].c_str(), error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Anm gets a copy without the command word, which puts the output path at index 0.
    if (!args.empty() && args[0] == "anm") return Anm({args.begin() + 1, args.end()});
    std::fputs(kUsage, stderr);
    return 2;
}
