// Null objects at the boundary, with the generated proxies' own callbacks: every export whose
// first argument is an object refuses a null handle with the host's null exception (deletes
// and field setters take it and do nothing), a live object with null in a later object or
// address argument is refused the same way, a disposed proxy raises instead of reaching
// freed memory, and an export that fails to make the object it answers raises instead of
// handing back a proxy over nothing.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;

static class NullHandleTests {
  public static void Run() {
    Harness.Scope("every export", EveryExport);
    Harness.Scope("null later arguments", NullLaterArguments);
    Harness.Scope("disposed proxies", DisposedProxies);
    Harness.Scope("failed factories", FailedFactories);
  }

  // Exports whose Part gives a null argument its own meaning, and which take it without a
  // raise: as the first argument, a down-cast of nothing is nothing and a project or card
  // manager is made without the application core; as a later one, a callback slot is
  // emptied, a draw without a camera draws nothing and a channel toggle without a core
  // shares nothing.
  static readonly HashSet<string> NullFirstIsMeaningful = new HashSet<string> {
      "BaseProject_ToVoxelProject", "BaseProject_ToSparseVoxelProject", "new_VoxelProject",
      "new_CardManager__SWIG_0"};
  static readonly HashSet<string> NullLaterIsMeaningful = new HashSet<string> {
      "CardManager_SetCardSavedCallback", "CardManager_SetRefreshProjectInfoCallback",
      "CardManager_SetRefreshProjectTreeViewCallback",
      "CardManager_SetRefreshPresentationTreeViewCallback", "OctreeDriver_Draw",
      "RenderSchemes_Render_ToggleIntensityByChannel",
      "VolumeLibrary_SetRemoteProjectOpenedCallback",
      "NarrationLibrary_SetNarrationSavedCallback", "NarrationLibrary_SetNarrationStrSavedCallback",
      "NarrationLibrary_SetNarrationVRDeleteCallback",
      // Core's project slots emptied, its close callback and preview removed; a host window
      // that is not there to embed.
      "Core_SetProject", "Core_SetAttachedProject", "Core_SetCloseOrvantaFromLayoutManagerCallback",
      "Core_SetPreview", "ovApplication_InjectHWND"};

  // A value for a parameter of a P/Invoke declaration: a null handle for objects, an empty
  // text, zero otherwise.
  static object Argument(Type type) {
    if (type.IsByRef) type = type.GetElementType();
    if (type == typeof(HandleRef)) return new HandleRef(null, IntPtr.Zero);
    if (type == typeof(string)) return "";
    return type.IsValueType ? Activator.CreateInstance(type) : null;
  }

  // The whole list comes from the P/Invoke class the proxies use, so a new export is checked
  // as soon as it is declared. A callback's director connection is made by its proxy's
  // constructor on the object it has just made, never on another handle.
  static void EveryExport() {
    var exports = typeof(libOrvantaPINVOKE)
                      .GetMethods(BindingFlags.Static | BindingFlags.Public | BindingFlags.NonPublic)
                      .Where(m => m.GetCustomAttributes(typeof(DllImportAttribute), false).Length > 0)
                      .Where(m => !m.Name.EndsWith("_director_connect"))
                      .Where(m => m.GetParameters().Length > 0 &&
                                  m.GetParameters()[0].ParameterType == typeof(HandleRef))
                      .OrderBy(m => m.Name)
                      .ToList();
    int refused = 0, taken = 0;
    foreach (MethodInfo export in exports) {
      object[] arguments = export.GetParameters().Select(p => Argument(p.ParameterType)).ToArray();
      export.Invoke(null, arguments);
      Exception raised = libOrvantaPINVOKE.SWIGPendingException.Pending
                             ? libOrvantaPINVOKE.SWIGPendingException.Retrieve()
                             : null;
      if (export.Name.StartsWith("delete_") || export.Name.EndsWith("_set") ||
          NullFirstIsMeaningful.Contains(export.Name)) {
        ++taken;
        Harness.Check(raised == null, export.Name + "(null) raised " + raised);
      } else if (raised is ArgumentNullException) {
        ++refused;
      } else {
        Harness.Fail(export.Name + "(null, ...): " + (raised == null ? "no exception" : "raised " + raised));
      }
    }
    // Guards against a filter that lost the list: the exports number over a thousand.
    Harness.Check(refused > 900 && taken > 60, refused + " refused, " + taken + " taken");
    Console.WriteLine(refused + " exports refused a null object; " + taken + " took it");
  }

  static bool TakesObjectOrAddress(ParameterInfo parameter) {
    Type type = parameter.ParameterType;
    return type == typeof(HandleRef) || type == typeof(IntPtr);
  }

  // Exports whose later arguments are pointers the host lends and may leave null (its
  // callback objects, the room and account it shares).
  static readonly string[] s_lentPointers = {
    "QuilloraRelay_SetRoomManager", "S3TransferTask_transferStartedCallback_set",
    "S3TransferTask_transferCompletedCallback_set",
    "RoomManager_SetProgressBarCallback", "RoomManager_SetUpdateProgressBarCallback",
    "RoomManager_SetCloseProgressBarCallback", "UserAuthenticator_SetLoginStatusBarCallback"};

  // A live object of each class that has a constructor without arguments, and null in every
  // later object or address argument of its member exports: refused with the host's null
  // exception before the export does anything. A map's destroy_iterator takes null and does
  // nothing, as do the exports of lent pointers; a project export may refuse the fresh
  // (closed) project first and return, as a file-handle export may refuse the fresh (empty)
  // handle.
  static void NullLaterArguments() {
    var all = typeof(libOrvantaPINVOKE)
                  .GetMethods(BindingFlags.Static | BindingFlags.Public | BindingFlags.NonPublic)
                  .Where(m => m.GetCustomAttributes(typeof(DllImportAttribute), false).Length > 0)
                  .ToList();
    var constructors = all.Where(m => m.Name.StartsWith("new_") && m.GetParameters().Length == 0)
                           .GroupBy(m => Regex.Replace(m.Name.Substring(4), "__SWIG_[0-9]+$", ""))
                           .ToDictionary(g => g.Key, g => g.First());
    var exports = all.Where(m => m.GetParameters().Length > 1 &&
                                 m.GetParameters()[0].ParameterType == typeof(HandleRef) &&
                                 m.GetParameters().Skip(1).Any(TakesObjectOrAddress))
                      .OrderBy(m => m.Name)
                      .ToList();
    int refused = 0, taken = 0, unmade = 0;
    foreach (MethodInfo export in exports) {
      string owner = constructors.Keys.Where(c => export.Name.StartsWith(c + "_"))
                         .OrderByDescending(c => c.Length)
                         .FirstOrDefault();
      if (owner == null) {
        ++unmade;  // objects only a project hands out
        continue;
      }
      var self = new HandleRef(null, (IntPtr)constructors[owner].Invoke(null, new object[0]));
      object[] arguments = export.GetParameters()
                               .Select((p, i) => i == 0 ? self : Argument(p.ParameterType))
                               .ToArray();
      export.Invoke(null, arguments);
      Exception raised = libOrvantaPINVOKE.SWIGPendingException.Pending
                             ? libOrvantaPINVOKE.SWIGPendingException.Retrieve()
                             : null;
      all.First(m => m.Name == "delete_" + owner).Invoke(null, new object[] {self});
      bool freshObject = owner == "Project" || owner == "FileHandle";
      if (export.Name.EndsWith("_destroy_iterator") || s_lentPointers.Contains(export.Name) ||
          (freshObject && raised == null) || NullLaterIsMeaningful.Contains(export.Name)) {
        ++taken;
        Harness.Check(raised == null, export.Name + "(object, null) raised " + raised);
      } else if (raised is ArgumentNullException) {
        ++refused;
      } else {
        Harness.Fail(export.Name + "(object, null): " + (raised == null ? "no exception" : "raised " + raised));
      }
    }
    // Guards against a filter that lost the list: two hundred exports take later objects.
    Harness.Check(refused > 150 && taken >= 9, refused + " refused, " + taken + " taken");
    Console.WriteLine(refused + " exports refused a null later argument; " + taken + " took it; " +
                      unmade + " belong to objects only a project makes");
  }

  static void DisposedProxies() {
    var list = new IntList();
    list.Dispose();
    var e = Harness.Throws<ArgumentNullException>("IntList.Add after Dispose", () => list.Add(2));
    if (e != null) Harness.Equal("Attempt to dereference null std::vector< int >", e.Message, "Message");
    var raster = Raster.ConstructEmpty(Raster.DataType.R8, new ivec3(2, 2, 2));
    raster.Dispose();
    Harness.Throws<ArgumentNullException>("Raster.size after Dispose", () => raster.size());
    Harness.Throws<ArgumentNullException>("Raster.Crop after Dispose",
                                  () => raster.Crop(new ivec3(0, 0, 0), new ivec3(1, 1, 1)));
    var v = new ivec3(1, 2, 3);
    v.Dispose();
    Harness.Throws<ArgumentNullException>("ivec3.x after Dispose", () => { int x = v.x; });
    v.x = 1;  // a setter does nothing
    var project = new Project();
    project.Dispose();
    Harness.Throws<ArgumentNullException>("Project.GetStatus after Dispose", () => project.GetStatus());
    Harness.Throws<ArgumentNullException>("Project.Close after Dispose", () => project.Close());
    list.Dispose();  // a second time: nothing left to free
  }

  // 10^15 voxels do not fit any machine: the factory raises the host's out-of-memory
  // exception, and the host keeps working.
  static void FailedFactories() {
    Harness.Throws<OutOfMemoryException>("Raster.ConstructEmpty(R8, 100000^3)",
        () => Raster.ConstructEmpty(Raster.DataType.R8, new ivec3(100000, 100000, 100000)));
    var small = Raster.ConstructEmpty(Raster.DataType.R8, new ivec3(3, 2, 2));
    Harness.Throws<OutOfMemoryException>("Raster.Resize(100000^3)",
        () => small.Resize(new ivec3(100000, 100000, 100000)));
    Harness.Equal(16u, small.GetDataSize(), "the host keeps working");
  }
}
