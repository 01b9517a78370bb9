"""Uses element references and positions after their containers changed or were freed; run
under memcheck by test_memcheck.py, which expects every use refused without an invalid
access."""

import _ovpy
import ovpy

refused = 0


def refuse(call, *arguments):
    global refused
    try:
        call(*arguments)
    except (ValueError, TypeError):
        refused += 1


for round in range(3):
    paths = ovpy.PathList([ovpy.path("a" * 100), ovpy.path("b" * 100)])
    element, position, iteration = paths[1], paths.begin(), iter(paths)
    paths.clear()
    refuse(element.string)
    refuse(element.append, "x")
    refuse(position.value)
    refuse(next, iteration)
    numbers = ovpy.IntList(range(10))
    first, second = numbers.begin(), numbers.begin() + 1
    numbers.append(10)
    refuse(numbers.erase, first)
    refuse(numbers.erase, second, numbers.end())
    refuse(first.distance, numbers.begin())
    lost = ovpy.StringIntMap({"a": 1, "b": 2}).find("a")
    refuse(lost.value)
    path = ovpy.path("x")
    borrowed = path.append("y")
    _ovpy.delete_path(path)
    refuse(borrowed.string)
    raster = ovpy.Raster()
    _ovpy.delete_Raster(raster)
    refuse(_ovpy.Raster_size, raster)
print("refused", refused)
