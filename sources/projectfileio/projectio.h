// Finding, identifying, creating and opening projects by path, and the in-use probe.
//
// A project has a folder D and a name N (projectpaths.h gives its files). A path names a
// project when it is D/N.ovg or D/N.ims, or a folder D holding D/<its own name>.ovg/.ims or
// exactly one ".ovg" (else exactly one ".ims"). Extensions compare exactly: "N.OVG" is no
// match.
//
// `OpenProject` shares: a path opened again while its implementation lives gets the same
// implementation. The table of opened paths is not guarded: open from one thread at a time.
// `WasProjectFileOpened` tells whether a project's live database is held open, by this
// process or another, without disturbing the holder.
#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

#include "projectfileio/projectimplinterface.h"

namespace ProjectIO {

// Makes folder/name/name.ovg (or, in mask mode, the mask file folder/name) with a fresh
// database, ready for Init, AddBlock and FinalizeConversion. An existing folder/name is
// replaced only when it is empty, holds folder/name/name.ovg (a project not in use) or, in
// mask mode, is a file. Anything else is refused with the report "Can not create T: reason"
// (the name is not one path component, the folder holds other files, the project is in
// use): nothing is created or deleted, and the handle has no project file
// (`GetPathToOvgFile()` empty, status PS_INVALID). Its Init does nothing, AddBlock answers
// false, FinalizeConversion does nothing and block reads give empty rasters, each with one
// error line, so a caller that goes on in the usual order is safe.
Project CreateProject(const boost::filesystem::path& folder, const std::string& name,
                      bool isMaskMode = false);

// Opens the project behind `path`, sharing an implementation already open for the same
// path: a standard project, an Imaris file (D/N.ims), or, for any other path, a VirurIvedo
// block tree (`OpenVirurivedo`). What opens as none of them gives a handle whose status is
// PS_INVALID, after an error line; nothing is written for it. A standard project file damaged
// past its headers gives a status other than PS_VALID; one that does not open or ends within
// its two headers (the first 36 bytes) throws HeaderIOError, which callers that take paths
// from users catch.
Project OpenProject(const boost::filesystem::path& path);
// The same, giving the implementation itself (for callers that ask what kind it is).
std::shared_ptr<ProjectImplInterface> OpenProjectImplementation(
    const boost::filesystem::path& path);

// Opens the VirurIvedo block tree described by the JSON file `path` (project name: the
// file's stem). A file that is missing, not JSON, or not a usable description (see
// projectimplvirurivedo.h) gives a PS_INVALID handle with an error line, and nothing in the
// folder changes; otherwise its database opens from P/.N_meta (or unpacked from P/N.ovm).
Project OpenVirurivedo(const boost::filesystem::path& path);
std::shared_ptr<ProjectImplInterface> OpenVirurivedoImplementation(
    const boost::filesystem::path& path);

// --- Signing and keyed opening. Messages are shown in the error box; keys are never logged.
//
// The request line of a project: Base64(project hash) ":" Base64(project public key), the
// key pair being derived from the hash as seed. Written, without terminator, to
// folder/N_request.txt. "" for a path that names no valid standard project.
std::string GenerateKey(const boost::filesystem::path& project,
                        const boost::filesystem::path& folder);
// Self-signs (empty `signatureFile`) or seals with an authority's signature file (four
// Base64 fields: hash, public key, signature of the hash, content key). Every refusal
// comes before anything changes; false leaves project file and database as they were.
bool Sign(const boost::filesystem::path& project,
          const boost::filesystem::path& signatureFile = boost::filesystem::path());
// Seals with the key of "encryptionKey.txt" (program-data location) and packs the
// database scrambled with it.
bool SignWithCustomKey(const boost::filesystem::path& project);
// Whether the project file carries any of the three seals (false for Imaris).
bool IsProjectSigned(const boost::filesystem::path& project);
// True when "encryptionKey.txt" is a private regular file of exactly 32 bytes.
bool IsCustomKeyFileValid();
// Opens a project sealed with a custom key. A key under 32 bytes gives an invalid handle
// ("The encryption key is invalid."); paths that name no standard project go to
// OpenProject. A wrong key leaves the database as it is. Throws as OpenProject does.
Project OpenProjectWithKey(const boost::filesystem::path& project, const std::string& key);
std::shared_ptr<ProjectImplInterface> OpenProjectWithKeyImplementation(
    const boost::filesystem::path& project, const std::string& key);
// The project file of a custom-keyed project, opened without reading anything, for
// importing its raw bytes; not shared with later opens.
Project OpenProjectForImportingEncrypted(const boost::filesystem::path& project);

// Fills the folder and the name behind `input`; false when it names no project.
bool LocateProjectFile(const boost::filesystem::path& input, boost::filesystem::path& directory,
                       std::string& name, bool& isImaris);

// True when the path names a readable project: a D/N.ovg that starts with the project
// magic, or a D/N.ims that opens. Never reports.
bool IsAProjectFile(const boost::filesystem::path& path);
bool IsAProjectFile(const boost::filesystem::path& path, bool* isImaris);

// True when the project's live database folder is held open: by a database of this process
// (answered from a process-wide set, since touching the lock file would drop this process's
// own lock), or by another process's lock on its "LOCK" file. False for paths that name no
// project and folders or lock files that do not exist.
bool WasProjectFileOpened(const boost::filesystem::path& path);

// The process-wide set of live database folders that this process holds open. Whoever opens
// or closes a project database updates it.
void NoteLiveDatabaseOpened(const boost::filesystem::path& folder);
void NoteLiveDatabaseClosed(const boost::filesystem::path& folder);
// Closings of standard implementations that have begun, or whose last reference was handed
// to the shared pool, and have not finished. At process exit (after the first project was
// made) the process waits for them and for the shared pool's queued tasks, which may hold a
// project's last handle, so that every database is packed; the wait is bounded and a
// warning names what it left.
void BeginPendingClosing();
void EndPendingClosing();

// A process that only reads projects (the host's `info`, `render`, `verify`, `counts
// --export`) sets this before it opens any: its openings never write a project's archive or
// backup, and a live folder one of them unpacked goes again when the project closes.
void SetReadingOnly(bool readingOnly);
bool IsReadingOnly();

// The last word about a project database that a person should see (one short line; the log has
// the whole of it), taken once, so that the window can show it: a saving at a project's closing that failed, entries read back
// from a damaged archive, a project that opened for reading only. "" when there is none.
void NoteDatabaseWarning(const std::string& line);
std::string TakeDatabaseWarning();

// The last packing of a database at its project's closing that failed (its one line), taken
// once: a host that ends with its projects reports it. "" when every closing saved.
void NoteFailedSave(const std::string& line);
std::string TakeFailedSave();
// Waits (bounded) until the closings that have begun, and the shared pool's tasks that may
// hold a project's last handle, have finished.
void WaitForPendingClosings();

// True when a database of this process holds the live folder. Such a folder must not be
// opened a second time: the database library's refusal closes a descriptor of "LOCK",
// which drops the holder's lock.
bool IsLiveDatabaseHeld(const boost::filesystem::path& folder);

}  // namespace ProjectIO
