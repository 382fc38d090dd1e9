#!/usr/bin/env python3
"""scripts/check-layers on small trees of its own: a clean tree passes, and
each fault, put alone into a copy of it, fails with the lines it should.

Usage: check_layers_test.py PATH_OF_CHECK_LAYERS
"""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = None  # the script under test, from the command line

# A tree of two levels with both products, a program that joins them, a
# header-only folder, a twins library and a test binary that links GTest.
CLEAN = {
    "CMakeLists.txt": """cmake_minimum_required(VERSION 3.25)
project(fake CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(GTest REQUIRED)
foreach(dir base lib course/disc app app/disc app/package app/twins programs)
  add_subdirectory(src/${dir})
endforeach()
add_subdirectory(tests)
""",
    "src/base/CMakeLists.txt": "add_library(drovane_base INTERFACE errors.h)\n"
                               "target_include_directories(drovane_base INTERFACE ${PROJECT_SOURCE_DIR}/src)\n",
    "src/base/errors.h": "#pragma once\nstruct EFault {};\n",
    "src/lib/CMakeLists.txt": "add_library(drovane_lib STATIC file.cpp)\n"
                              "target_link_libraries(drovane_lib PUBLIC drovane_base)\n",
    "src/lib/file.h": "#pragma once\nint ReadFile();\n",
    "src/lib/file.cpp": '#include "lib/file.h"\n#include "base/errors.h"\nint ReadFile() { return 1; }\n',
    "src/course/disc/CMakeLists.txt": "add_library(drovane_course_disc STATIC parcours.cpp)\n"
                                      "target_link_libraries(drovane_course_disc PUBLIC drovane_lib)\n",
    "src/course/disc/parcours.h": "#pragma once\nint Steps();\n",
    "src/course/disc/parcours.cpp": '#include "course/disc/parcours.h"\n#include "lib/file.h"\n'
                                    "int Steps() { return ReadFile(); }\n",
    "src/app/CMakeLists.txt": "add_library(drovane_app STATIC form.cpp)\n"
                              "target_link_libraries(drovane_app PUBLIC drovane_lib)\n",
    "src/app/form.h": "#pragma once\nint Show();\n",
    "src/app/form.cpp": '#include "app/form.h"\n#include "lib/file.h"\nint Show() { return ReadFile(); }\n',
    "src/app/disc/CMakeLists.txt": "add_library(drovane_app_disc STATIC dvp.cpp)\n"
                                   "target_link_libraries(drovane_app_disc PUBLIC drovane_app drovane_course_disc)\n",
    "src/app/disc/dvp.h": "#pragma once\nint Play();\n",
    "src/app/disc/dvp.cpp": '#include "app/disc/dvp.h"\n#include "app/form.h"\n#include "course/disc/parcours.h"\n'
                            "int Play() { return Show() + Steps(); }\n",
    "src/app/package/CMakeLists.txt": "add_library(drovane_app_package STATIC player.cpp)\n"
                                      "target_link_libraries(drovane_app_package PUBLIC drovane_app)\n",
    "src/app/package/player.h": "#pragma once\nint Launch();\n",
    "src/app/package/player.cpp": '#include "app/package/player.h"\n#include "app/form.h"\n'
                                  "int Launch() { return Show(); }\n",
    "src/app/twins/CMakeLists.txt": "add_library(drovane_app_twins STATIC recording_form.cpp)\n"
                                    "target_link_libraries(drovane_app_twins PUBLIC drovane_app)\n",
    "src/app/twins/recording_form.h": "#pragma once\nint Recorded();\n",
    "src/app/twins/recording_form.cpp": '#include "app/twins/recording_form.h"\n#include "app/form.h"\n'
                                        "int Recorded() { return Show(); }\n",
    "src/programs/CMakeLists.txt": "add_executable(drovane_player main.cpp)\n"
                                   "target_link_libraries(drovane_player PRIVATE drovane_app_disc drovane_app_package)\n",
    "src/programs/main.cpp": '#include "app/disc/dvp.h"\n#include "app/package/player.h"\n'
                             "int main() { return Play() + Launch(); }\n",
    "tests/CMakeLists.txt": "add_library(drovane_test_main STATIC support/test_main.cpp)\n"
                            "target_link_libraries(drovane_test_main PUBLIC GTest::gtest)\n"
                            "add_executable(app_tests app/form_test.cpp)\n"
                            "target_include_directories(app_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)\n"
                            "target_link_libraries(app_tests PRIVATE drovane_app_twins drovane_test_main)\n",
    "tests/support/temp_dir.h": "#pragma once\nint TempDir();\n",
    "tests/support/test_main.cpp": "#include <gtest/gtest.h>\n",
    "tests/app/form_test.cpp": '#include <gtest/gtest.h>\n#include "app/twins/recording_form.h"\n'
                               '#include "support/temp_dir.h"\n',
}

# Each fault: the edits that make it (file, text, replacement; an empty text
# appends), and the fragments of the lines it must fail with. Every line the
# check prints must be one of them.
FAULTS = [
    ("an include of a level above",
     [("src/lib/file.cpp", "", '#include "app/form.h"\n')],
     ["src/lib/file.cpp (level 2) includes src/app/form.h (level 5)",
      "target drovane_lib: src/lib/file.cpp includes src/app/form.h but the target links none of drovane_app"]),
    ("a file in no level",
     [("src/extra/stray.h", "", "#pragma once\n")],
     ["src/extra/stray.h lies in no level"]),
    ("one product's unit includes the other's in its own folder",
     [("src/app/disc/dvp.cpp", "", '#include "app/package/player.h"\n')],
     ["src/app/disc/dvp.cpp (disc/) includes src/app/package/player.h, a unit of the other product (package/)",
      "target drovane_app_disc: src/app/disc/dvp.cpp includes src/app/package/player.h but the target links none "
      "of drovane_app_package"]),
    ("one product's unit includes the other's of a level below",
     [("src/app/package/player.h", "", '#include "course/disc/parcours.h"\n')],
     ["src/app/package/player.h (package/) includes src/course/disc/parcours.h, a unit of the other product (disc/)",
      "target drovane_app_package: src/app/package/player.h includes src/course/disc/parcours.h but the target "
      "links none of drovane_course_disc"]),
    ("a shared unit includes a product's unit of its own folder",
     [("src/app/form.cpp", "", '#include "app/disc/dvp.h"\n')],
     ["src/app/form.cpp, a shared unit, includes src/app/disc/dvp.h of the product folder src/app/disc/",
      "target drovane_app: src/app/form.cpp includes src/app/disc/dvp.h but the target links none of "
      "drovane_app_disc"]),
    ("a shared unit includes a product's unit of a level below",
     [("src/app/form.h", "", '#include "course/disc/parcours.h"\n')],
     ["src/app/form.h, a shared unit, includes src/course/disc/parcours.h of the product folder src/course/disc/",
      "src/app/form.h includes src/course/disc/parcours.h but the target links none of drovane_course_disc"]),
    ("a unit of src includes a header of the tests",
     [("src/lib/file.cpp", "", '#include "support/temp_dir.h"\n')],
     ["src/lib/file.cpp includes tests/support/temp_dir.h, a header of the tests"]),
    ("a unit of src includes GoogleTest",
     [("src/app/form.h", "", "#include <gmock/gmock.h>\n")],
     ["src/app/form.h includes the test header <gmock/gmock.h>"]),
    ("a library of src links GTest",
     [("src/lib/CMakeLists.txt", "PUBLIC drovane_base", "PUBLIC drovane_base GTest::gtest")],
     ["target drovane_app links GTest", "target drovane_app_disc links GTest", "target drovane_app_package links GTest",
      "target drovane_app_twins links GTest", "target drovane_course_disc links GTest", "target drovane_lib links GTest",
      "target drovane_player links GTest"]),
    ("a library of src links a target of the tests",
     [("src/app/package/CMakeLists.txt", "PUBLIC drovane_app", "PUBLIC drovane_app drovane_test_main")],
     ["target drovane_app_package links drovane_test_main of tests/", "target drovane_player links drovane_test_main "
      "of tests/", "target drovane_app_package links GTest", "target drovane_player links GTest",
      "target drovane_app_package links drovane_test_main but none of its files includes a header of it"]),
    ("a program links the test twins",
     [("src/programs/CMakeLists.txt", "drovane_app_package)", "drovane_app_package drovane_app_twins)"),
      ("src/programs/main.cpp", "", '#include "app/twins/recording_form.h"\n')],
     ["target drovane_player of src/programs/ links the test twins drovane_app_twins"]),
    ("an include the links do not cover",
     [("src/app/package/CMakeLists.txt", "target_link_libraries(drovane_app_package PUBLIC drovane_app)\n", "")],
     ["target drovane_app_package: src/app/package/player.cpp includes src/app/form.h but the target links none of "
      "drovane_app"]),
    ("a link no include uses",
     [("src/app/package/CMakeLists.txt", "PUBLIC drovane_app", "PUBLIC drovane_app drovane_course_disc")],
     ["target drovane_app_package links drovane_course_disc but none of its files includes a header of it"]),
    ("a link of a program that another link brings too, and no include uses",
     [("src/programs/CMakeLists.txt", "drovane_app_package)", "drovane_app_package drovane_lib)")],
     ["target drovane_player links drovane_lib but none of its files includes a header of it"]),
    ("a header that no target holds",
     [("src/base/CMakeLists.txt", "INTERFACE errors.h", "INTERFACE")],
     ["target drovane_lib: src/lib/file.cpp includes src/base/errors.h, which no target of the build holds"]),
]


def write_tree(root, edits=()):
    files = dict(CLEAN)
    for path, text, replacement in edits:
        if text == "":
            files[path] = files.get(path, "") + replacement
        else:
            assert text in files[path], (path, text)
            files[path] = files[path].replace(text, replacement)
    for path, content in files.items():
        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as out:
            out.write(content)


def run_check(root, *arguments):
    home = os.path.join(root, "home")
    os.makedirs(home, exist_ok=True)
    environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                       XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
                       DROVANE_REGISTRY_USER=os.path.join(home, "user.db"),
                       DROVANE_REGISTRY_MACHINE=os.path.join(home, "machine.db"))
    return subprocess.run([CHECK, "--source", os.path.join(root, "tree"), *arguments], env=environment,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def failure_lines(run):
    """The lines that name one failure (not the closing count)."""
    return [line for line in run.stderr.splitlines()
            if line.startswith("check-layers: ") and not line.endswith("failure(s)")]


class CheckLayersTest(unittest.TestCase):
    def test_a_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(os.path.join(root, "tree"))
            run = run_check(root)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(failure_lines(run), [])
            self.assertIn("every target links what its files include", run.stdout)

    def test_each_fault_fails_with_its_lines(self):
        for name, edits, expected in FAULTS:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                write_tree(os.path.join(root, "tree"), edits)
                run = run_check(root)
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                lines = failure_lines(run)
                for fragment in expected:
                    self.assertTrue(any(fragment in line for line in lines), f"{fragment!r} not in {lines}")
                for line in lines:
                    self.assertTrue(any(fragment in line for fragment in expected), f"unexpected {line!r}")

    def test_a_build_folder_is_given_its_query_and_read(self):
        # A folder configured without the file API's query: the check adds
        # it, configures again and sees the fault of the links.
        with tempfile.TemporaryDirectory() as root:
            tree = os.path.join(root, "tree")
            write_tree(tree, next(edits for name, edits, _ in FAULTS if name == "a link no include uses"))
            build = os.path.join(root, "build")
            subprocess.run(["cmake", "-S", tree, "-B", build, "-G", "Ninja"], check=True, stdout=subprocess.DEVNULL)
            run = run_check(root, build)
            self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
            self.assertEqual(len(failure_lines(run)), 1, run.stderr)
            self.assertIn("links drovane_course_disc but none", run.stderr)

    def test_a_build_folder_of_another_tree_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(os.path.join(root, "tree"))
            write_tree(os.path.join(root, "other"))
            build = os.path.join(root, "build")
            subprocess.run(["cmake", "-S", os.path.join(root, "other"), "-B", build, "-G", "Ninja"], check=True,
                           stdout=subprocess.DEVNULL)
            run = run_check(root, build)
            self.assertNotEqual(run.returncode, 0)
            self.assertIn("was configured from", run.stderr)


if __name__ == "__main__":
    CHECK = os.path.abspath(sys.argv.pop(1))
    unittest.main()
