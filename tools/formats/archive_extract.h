// Reading the members of an archive back out (arc_tool list, extract and verify): its member
// count, one member's bytes, and every member written into a folder, each file whole or not at
// all (platform/kernel/output_file.h), so that a failure leaves what was there.
#pragma once

#include <string>
#include <vector>

#include "data/varc_reader.h"
#include "platform/kernel/win_types.h"

namespace kqtools {

// The program path (code page 932) of an archive given by a Linux path, made absolute.
std::string ArchiveProgramPath(const std::string& linuxPath);

// The number of members of the archive at a program path: VARC_OK or the reader's code.
DWORD ArchiveMemberCount(const std::string& archive, DWORD* count);

// Member i of the archive at a program path: its description and bytes. VARC_OK or the reader's
// code (VARC_READ_FAILED when its bytes cannot be read).
DWORD ReadArchiveMember(const std::string& archive, DWORD i, VarcContentDesc* desc,
                        std::vector<BYTE>* bytes);

// "TEXT (code N: the code's text)", the text of a reader's failure.
std::string ArchiveFailureText(const std::string& text, DWORD code);

// Writes every member of the archive at the Linux path `archive` into `folder` ('\' in names
// becomes a subfolder); *count receives the number written. False with the reason in *error:
// the archive or a member that cannot be read (with the reader's code), a name that would leave
// the folder, or a file that cannot be written (its name and the reason).
bool ExtractArchive(const std::string& archive, const std::string& folder, DWORD* count,
                    std::string* error);

}  // namespace kqtools
