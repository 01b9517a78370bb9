// Enciphered presentation files: the header (fields 1-6 of presentationfile.h) stays plain
// with bit 15 of its version word set, and every byte after it is scrambled as one run with
// the host's key (QF::XorScramble, which is its own inverse). The key is never stored in a
// file; an empty key means that none is available.
//
// Reading deciphers on the way: each read takes its bytes from the file straight into their
// final place and unscrambles them there, so a large presentation is neither copied nor
// held twice.
// Thread safety: the functions keep no state; one thread per handle.
#pragma once

#include <string>

#include "datalibraries/presentationfile.h"
#include "qfframework/qffilesystem/qffilehandle.h"

// Reads the whole presentation from the start of `file`, deciphering with `key` when the
// header says it is enciphered (the model's header keeps bit 15). False, with only the
// header read, when it is enciphered and `key` is empty. A damaged file throws the
// serialisation error; the model keeps what was read.
bool ReadPresentationDeciphered(const QF::FileHandle& file, const std::string& key,
                                PresentationFile& model);

// Enciphers a presentation held whole in `bytes` in place: sets bit 15 in the header and
// scrambles everything after it; the length does not change. False, with `bytes`
// unchanged, when it is enciphered already. A header that does not read throws the
// serialisation error. REQUIRES: `key` is not empty.
bool EncipherPresentationBytes(std::string& bytes, const std::string& key);
