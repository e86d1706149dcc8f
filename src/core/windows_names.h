#pragma once
#include "core/lead_bytes.h"

#include <string_view>

// What a name must not be for Windows to hold it as the file or folder it was listed as.
// The checks work on the bytes of ANSI text. The dots, blanks and characters they look for
// lie below 0x40, so none can be the second byte of a double-byte character, and a part
// matches a device or file name only when it is that plain ASCII text as a whole (a
// device's superscript digit aside, which is the code page's own character).
namespace core {

// Whether the part names the file `asciiName` in a folder of the system: ASCII letters
// match in any case, after the trailing dots and blanks are dropped ("Update. " is
// "update").
bool namesSameFile(std::string_view part, std::string_view asciiName);

// CON, PRN, AUX, NUL, COM0..COM9 or LPT0..LPT9 in any case, alone or with any extension
// ("nul.txt", "com1.tar.gz", "Con .txt"), after the trailing dots and blanks are dropped;
// also COM and LPT with a superscript ¹ ² ³, where the code page has them.
// The system opens the device for such a name in every folder, never a file.
bool isDeviceName(std::string_view part, const LeadBytes& codePage);

// One character, as its bytes, that a listed name must not hold: a control character, or
// one of < > " * ? that no Windows name can hold, or # and % that cut or change the
// download's URL.
bool isUnnamableCharacter(std::string_view character);

}  // namespace core
