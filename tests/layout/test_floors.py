"""The source folders as floors: every project #include points to the
including file's own floor or one below it, inside a floor from a folder to
its own or one below it, and only the floors marked for it include Asio or
Beast. Headers count too, also those that no source file
of their own floor includes. The floors come from floors.txt, which the build
writes from the floor list in CMakeLists.txt.

Usage: test_floors.py FLOORS_TXT SOURCE_DIR"""
import os
import re
import sys
import unittest

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
ASIO = ("boost/asio", "boost/beast")
# Inside a floor, folders that stand on one another, top first: a file
# includes headers of its own folder and the folders after it, never of one
# before it.
INNER_FOLDERS = {"camera": ["camera/endpoints", "camera/stream", "camera"]}


def read_floors(path):
    floors = {}
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, asio, sees = (part.strip() for part in line.split("|"))
            floors[name] = (asio == "yes", set(sees.split()))
    return floors


def project_includes(src):
    """(file relative to src, floor of the file, include kind, included path)"""
    for folder, _, names in os.walk(src):
        for name in names:
            if not name.endswith((".cpp", ".hpp")):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            floor = rel.split("/")[0] if "/" in rel else None
            with open(path, encoding="utf-8") as f:
                for kind, target in INCLUDE.findall(f.read()):
                    yield rel, floor, kind, target


class Floors(unittest.TestCase):
    def test_includes_point_down(self):
        wrong = []
        for rel, floor, kind, target in project_includes(SRC):
            top = target.split("/")[0]
            if kind != '"' or top not in FLOORS:
                continue
            if floor is not None and top not in FLOORS[floor][1]:
                wrong.append("%s includes %s" % (rel, target))
        self.assertEqual(wrong, [])

    def test_inner_folders_point_down(self):
        wrong = []
        for rel, floor, kind, target in project_includes(SRC):
            order = INNER_FOLDERS.get(floor)
            if kind != '"' or order is None or target.split("/")[0] != floor:
                continue
            own, included = os.path.dirname(rel), os.path.dirname(target)
            for folder in (own, included):
                if folder not in order:
                    wrong.append("%s: folder %s is not in INNER_FOLDERS" % (rel, folder))
            if own in order and included in order and order.index(included) < order.index(own):
                wrong.append("%s includes %s" % (rel, target))
        self.assertEqual(wrong, [])

    def test_asio_only_where_allowed(self):
        wrong = []
        for rel, floor, kind, target in project_includes(SRC):
            if target.startswith(ASIO) and (floor is None or not FLOORS[floor][0]):
                wrong.append("%s includes %s" % (rel, target))
        self.assertEqual(wrong, [])

    def test_every_folder_is_a_floor(self):
        folders = {name for name in os.listdir(SRC) if os.path.isdir(os.path.join(SRC, name))}
        self.assertEqual(folders, set(FLOORS))


if __name__ == "__main__":
    FLOORS = read_floors(sys.argv[1])
    SRC = sys.argv[2]
    unittest.main(argv=sys.argv[:1])
