/* The managed host's interface to the engine: the flat exports of libOrvanta.so and their
 * C# proxies (libOrvanta.cs), generated at build time.
 *
 * The engine classes are declared in declarations/, one file per engine unit, in the
 * spelling the host's exports and messages use; they never include the engine's headers
 * into SWIG, so what the host sees changes only where a declaration says so. This file adds
 * what is the C# host's alone: its conventions, its container names and the order in which
 * SWIG meets the declarations (a class before the containers that hold it, the containers
 * before the classes that use them).
 */

%module(directors="1") libOrvanta

// Nested classes are flattened; the host's names for them (Outer_Inner) come with its
// conventions.
%feature("flatnested");

%include <std_string.i>
%include "csharp/conventions.i"
%include "csharp/fields.i"

// C# reserves `string`.
%rename(string_) boost::filesystem::path::string;

OV_CLASS_EXPORTS

// Element types of the containers, and the values they are made of.
%include "declarations/glm.i"
%include "declarations/screenbuffersizes.i"
%include "declarations/path.i"
%include "declarations/memoryreserver.i"
%include "declarations/raster.i"
%include "declarations/aboutjsonparser.i"
%include "declarations/decoratortoolmanager.i"
%include "declarations/dicomquery.i"
%include "declarations/qffilehandle.i"
%include "declarations/ireader.i"
%include "declarations/ec2handler.i"
%include "declarations/learningmodule.i"
%include "declarations/presentationfile.i"
%include "declarations/presentationlibrary.i"
%include "declarations/supplementallibrary.i"
%include "declarations/volumelibrary.i"
%include "declarations/roimanager.i"
%include "declarations/multiplayerclient.i"
%include "declarations/serversecretaryrelay.i"
%include "declarations/viewdatasupplier.i"
%include "declarations/oniontrackingmanager.i"
%include "declarations/jsonvalue.i"
%include "declarations/cardrecord.i"

OV_CONTAINER_EXPORTS
%include "csharp/containers.i"

// Annotation, skeleton and trace managers, and the values they answer.
OV_CLASS_EXPORTS
%include "declarations/countingpointmanager.i"
%include "declarations/swcmanager.i"
%include "declarations/pointtracemanager.i"
%include "declarations/pdbmanager.i"
%include "declarations/annotationvalues.i"

OV_CLASS_EXPORTS

%include "declarations/projectdatatypes.i"
%include "declarations/dbaccessor.i"
%include "declarations/projectmeta.i"
%include "declarations/projectimplinterface.i"
%include "declarations/project.i"
%include "declarations/projectio.i"

// Volume sources and the filters in front of them.
%include "declarations/tiffreader.i"
%include "declarations/pngreader.i"
%include "declarations/jpegreader.i"
%include "declarations/dicomreader.i"
%include "declarations/hdf5reader.i"
%include "declarations/lifreader.i"
%include "declarations/olympusreader.i"
%include "declarations/iiireader.i"
%include "declarations/czireader.i"
%include "declarations/nd2reader.i"
%include "declarations/zarrreader.i"
%include "declarations/bossdbreader.i"
%include "declarations/emptyreader.i"
%include "declarations/combinedvolumereader.i"
%include "declarations/projectextractorreader.i"
%include "declarations/operator.i"

// Cloud storage and machines, data sharing, structure downloads and published data.
%include "declarations/csharpcallback.i"
%include "declarations/s3handler.i"
%include "declarations/ssmhandler.i"
%include "declarations/quillorarelay.i"
%include "declarations/moleculardownloader.i"
%include "declarations/presentationsdatasupplier.i"

// The project in the scene, its octree, render schemes and cards.
%include "declarations/octreedriver.i"
%include "declarations/renderschemes.i"
%include "declarations/voxelproject.i"
%include "declarations/cardmanager.i"

// DICOM files, series and archives (the DICOM reader came with the sources), image
// directories, and the processing drivers.
%include "declarations/directorydescription.i"
%include "declarations/coordinateframe.i"
%include "declarations/conversiondriver.i"
%include "declarations/liveprojectbuilder.i"
%include "declarations/maskstatscalculator.i"
%include "declarations/maskoctreereader.i"
%include "declarations/maskoctreerasterextractor.i"
%include "declarations/elastixregistration.i"

// The VR selector, DDE links, screen saver, state processors and the enumeration holders.
%include "declarations/vrselector.i"
%include "declarations/ddehandler.i"
%include "declarations/screensaver.i"
%include "declarations/istateprocessor.i"
%include "declarations/enumerationholders.i"

// The multi-user session, the meeting room, the room directory, accounts, usage reports and
// the version check.
%include "declarations/multiplayer.i"
%include "declarations/roommanager.i"
%include "declarations/roomdirectory.i"
%include "declarations/userauthenticator.i"
%include "declarations/usagereporter.i"
%include "declarations/versionchecker.i"

// No host owns a project's back end or its metadata: the project's shared pointers do, and
// freeing one would pull it from under every handle that still uses it. The delete exports
// stay for the host's proxies and free nothing.
%extend ProjectIO::ProjectMeta {
  ~ProjectMeta() {
    if ($self) OvExportFailed("CSharp_delete_ProjectMeta", "owned by its project");
  }
}
%extend ProjectIO::ProjectImplInterface {
  ~ProjectImplInterface() {
    if ($self) OvExportFailed("CSharp_delete_ProjectImplInterface", "owned by its project");
  }
}

// Zip archives and the file system.
%include "declarations/qfzipreader.i"
%include "declarations/qfzipwriter.i"
%include "declarations/qfmemoryfile.i"
%include "declarations/qffilesystem.i"
%include "declarations/sha256.i"
%include "declarations/blockaccess.i"
%include "declarations/saveimage.i"
%include "declarations/conversiontables.i"
%include "declarations/renderschemepalettes.i"

// Rasters to and from numpy arrays, through the embedding library when it is installed.
OV_NEEDS_PYTHON(GetRasterAsNumpyArray)
OV_NEEDS_PYTHON(GetRasterFromNumpyArray)
%include "declarations/embeddedpython.i"

// The application: the execution driver, the application object, Core and the settings.
OV_CLASS_EXPORTS
%include "declarations/executiondriver.i"
%include "declarations/ovapplication.i"
%include "declarations/core.i"
%include "declarations/configmanager.i"

// Key frames, capture and the drone camera.
%include "declarations/keyframemanager.i"
%include "declarations/capturemanager.i"
%include "declarations/dronecamera.i"

// The virtual display and learning modules.
%include "declarations/virtualdisplay.i"
%include "declarations/iexercise.i"
%include "declarations/learningmodules.i"

// Voice audio of a session, its devices, and the users' avatars.
%include "declarations/audioscene.i"
%include "declarations/avatarmanager.i"

// Narration: the stored record, the player and the library.
%include "declarations/narrationfile.i"
%include "declarations/narrationplayer.i"
%include "declarations/narrationlibrary.i"

// The log and assertion hooks, the host's global values, the message boxes, the packet
// helpers, and the free functions of text, numbers, colours and the environment.
%include "declarations/printfunc.i"
%include "declarations/qfassert.i"
%include "declarations/consolecolor.i"
%include "csharp/hostglobals.i"
%include "declarations/udppacketheader.i"
%include "declarations/wildcmp.i"
%include "declarations/str2ip.i"
%include "declarations/qfcommon.i"
%include "declarations/qfglextensions.i"
%include "csharp/freefunctions.i"

// Data libraries and presentations: the supplemental display, the script and render-setting
// libraries, and the presentation player.
%include "declarations/supplementalfilemanager.i"
%include "declarations/scriptlibrary.i"
%include "declarations/pythonscriptlibrary.i"
%include "declarations/teleprompterscriptlibrary.i"
%include "declarations/shadersettinglibrary.i"
%include "declarations/presentationmanager.i"
