#!/usr/bin/env python3
"""Everything the application loads at run time comes from a package the .deb depends on.

Follows every `import` of the application's QML files (and of the QML its C++ builds) through the qmldir files and QML files of
the modules they name, adds the Qt plugins, translations and data files the application loads,
finds the package that owns each with dpkg -S, and fails for any that no package in
scripts/run-packages.txt brings (itself or through its own dependencies, as apt would install
them). Also checks that the generated CPack configuration depends on exactly that list.

Given a built .deb, it checks against what apt would install with that .deb on a system that has
nothing installed yet (a simulation on an empty package status): the install on a fresh system,
short of a system to install on.

Usage: check_run_packages.py SOURCE_DIR BINARY_DIR QML_DIR PLUGIN_DIR TRANSLATIONS_DIR [DEB]
"""

import pathlib
import re
import subprocess
import sys
import tempfile

# Our own module, compiled into the executable.
OWN_MODULES = {"Sorane"}
# Registered by the Qt libraries themselves; no qmldir on disk.
BUILT_IN_MODULES = {"QtQml"}
# Qt Quick Controls' default style on Linux, and the fallback of every style.
STYLES = {"Fusion", "Basic"}
# Modules that a module's plugin loads from C++, which neither its qmldir nor its QML files name.
LOADED_BY_PLUGINS = {
    # The file dialog where the desktop offers none.
    "QtQuick.Dialogs": ["QtQuick.Dialogs.quickimpl"],
}
# What the application loads besides QML modules: relative to the plugin folder, the
# translations folder, or absolute.
PLUGINS = [
    ("platforms/libqxcb.so", "the X11 screen"),
    ("xcbglintegrations/libqxcb-glx-integration.so", "Qt Quick's windows on X11"),
    ("xcbglintegrations/libqxcb-egl-integration.so", "Qt Quick's windows on X11 without GLX"),
    ("imageformats/libqsvg.so", "the SVG status icons"),
    ("iconengines/libqsvgicon.so", "the SVG tray and window icons"),
    ("tls/libqopensslbackend.so", "model downloads over HTTPS"),
    ("platforminputcontexts/libibusplatforminputcontextplugin.so", "typing Japanese into the dictionary fields"),
    ("platforminputcontexts/libcomposeplatforminputcontextplugin.so", "dead keys in the fields"),
]
TRANSLATIONS = [
    ("qtbase_ja.qm", "Qt's buttons and file dialogs in Japanese"),
    ("qtdeclarative_ja.qm", "Qt Quick's dialogs in Japanese"),
]
DATA = [
    ("/usr/lib/x86_64-linux-gnu/libcanberra-0.30/libcanberra-pulse.so", "the cue sounds through the sound server"),
    ("/var/lib/mecab/dic/ipadic-utf8", "the Japanese word dictionary"),
]

IMPORT = re.compile(r"^\s*import\s+([A-Za-z_][\w.]*)", re.MULTILINE)
CODE_IMPORT = re.compile(r'"import\s+([A-Za-z_][\w.]*)')


def qml_imports(path):
    return IMPORT.findall(path.read_text(encoding="utf-8"))


def module_qml_files(qmldir, words_of_lines):
    """The QML files the module's qmldir names, but not the variants of styles not in use."""
    for words in words_of_lines:
        if len(words) >= 3 and words[-1].endswith(".qml"):
            relative = pathlib.PurePosixPath(words[-1])
            if any(part.startswith("+") and part[1:] not in STYLES for part in relative.parts):
                continue
            path = qmldir.parent / relative
            if path.exists():
                yield path


def module_dependencies(module, qmldir):
    out = []
    lines = [line.split() for line in qmldir.read_text(encoding="utf-8").splitlines()]
    for words in lines:
        if len(words) >= 2 and words[0] in ("import", "depends"):
            out.append(words[1])
        elif len(words) >= 3 and words[0] == "default" and words[1] == "import":
            out.append(words[2])
        elif len(words) >= 3 and words[0] == "optional" and words[1] == "import":
            if words[2].rsplit(".", 1)[-1] in STYLES:
                out.append(words[2])
    for qml in module_qml_files(qmldir, lines):
        out.extend(qml_imports(qml))
    out.extend(LOADED_BY_PLUGINS.get(module, []))
    return out


def package_lines(path):
    run, recommended = [], []
    for line in path.read_text(encoding="utf-8").splitlines():
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        (recommended if words[1:] == ["recommended"] else run).append(words[0])
    return run, recommended


def installed_dependencies(packages):
    """The packages and, recursively, what apt installs with them (the first of alternatives)."""
    seen, level = set(), set(packages)
    while level:
        seen |= level
        result = subprocess.run(["dpkg-query", "-W", "-f=${Package}\t${Depends}, ${Pre-Depends}\n", *sorted(level)],
                                capture_output=True, text=True)
        level = set()
        for line in result.stdout.splitlines():
            for relation in line.partition("\t")[2].split(","):
                first = relation.split("|")[0].split()
                if first and first[0].split(":")[0] not in seen:
                    level.add(first[0].split(":")[0])
    return seen


def fresh_install(deb):
    """What apt installs with the package on a system with nothing installed, or None."""
    with tempfile.TemporaryDirectory() as folder:
        status = pathlib.Path(folder) / "status"
        status.write_text("")
        result = subprocess.run(["apt-get", "-s", "-q", "-o", f"Dir::State::status={status}",
                                 "-o", "APT::Install-Recommends=false", "install", str(deb.resolve())],
                                capture_output=True, text=True)
    if result.returncode != 0:
        print(result.stdout[-2000:], result.stderr[-2000:])
        return None
    return {line.split()[1] for line in result.stdout.splitlines() if line.startswith("Inst ")}


def owners(paths):
    """The packages that own each path, by dpkg -S."""
    result = subprocess.run(["dpkg", "-S", *map(str, paths)], capture_output=True, text=True)
    owned = {path: set() for path in paths}
    for line in result.stdout.splitlines():
        head, _, tail = line.partition(": ")
        path = pathlib.Path(tail.strip())
        if path in owned:
            owned[path].update(name.strip().split(":")[0] for name in head.split(","))
    return owned


def main():
    source, binary, qml_dir, plugin_dir, translations_dir = map(pathlib.Path, sys.argv[1:6])
    failures = []

    run, recommended = package_lines(source / "scripts" / "run-packages.txt")
    if len(sys.argv) > 6:
        deb = pathlib.Path(sys.argv[6])
        brought = fresh_install(deb)
        if brought is None:
            print("SKIP: apt cannot resolve the package here (no package lists: apt-get update)")
            return 77
        fields = subprocess.run(["dpkg-deb", "-f", str(deb), "Depends"], capture_output=True, text=True).stdout
        depends = {relation.split()[0] for relation in fields.replace("\n", " ").split(",") if relation.strip()}
        for package in run:
            if package not in depends:
                failures.append(f"{deb.name} does not depend on {package}")
    else:
        brought = installed_dependencies(run)

    # The .deb depends on the list as it is.
    config = (binary / "CPackConfig.cmake").read_text(encoding="utf-8")
    for field, wanted in (("DEPENDS", run), ("RECOMMENDS", recommended)):
        found = re.search(r'set\(CPACK_DEBIAN_PACKAGE_%s "([^"]*)"\)' % field, config)
        listed = [p.strip() for p in found.group(1).split(",")] if found else []
        if listed != wanted:
            failures.append(f"the .deb's {field.title()} are {listed}, scripts/run-packages.txt says {wanted}")

    # Every module the application's QML reaches.
    qml_files = sorted((source / "src" / "ui" / "qml").rglob("*.qml"))
    if not qml_files:
        failures.append("no QML files under src/ui/qml")
    reasons = {}
    todo = []
    for qml in qml_files:
        for module in qml_imports(qml):
            todo.append((module, qml.relative_to(source)))
    # QML that C++ builds from text.
    for code in sorted((source / "src").rglob("*")):
        if code.suffix in (".cpp", ".h"):
            for module in CODE_IMPORT.findall(code.read_text(encoding="utf-8", errors="replace")):
                todo.append((module, code.relative_to(source)))
    modules = {}
    while todo:
        module, why = todo.pop()
        if module in modules or module in OWN_MODULES:
            continue
        if module in BUILT_IN_MODULES:
            modules[module] = None
            continue
        qmldir = qml_dir / module.replace(".", "/") / "qmldir"
        modules[module] = qmldir
        reasons[qmldir] = f"QML module {module} (imported by {why})"
        if not qmldir.exists():
            failures.append(f"QML module {module} (imported by {why}) is not installed here: "
                            f"add its package to scripts/run-packages.txt and scripts/setup it")
            continue
        for dependency in module_dependencies(module, qmldir):
            todo.append((dependency, module))

    needed = [path for path in modules.values() if path is not None and path.exists()]
    for relative, why in PLUGINS:
        reasons[plugin_dir / relative] = f"Qt plugin {relative} ({why})"
    for relative, why in TRANSLATIONS:
        reasons[translations_dir / relative] = f"translation {relative} ({why})"
    for absolute, why in DATA:
        reasons[pathlib.Path(absolute)] = f"{absolute} ({why})"
    for path, why in reasons.items():
        if path in needed:
            continue
        if path.exists():
            needed.append(path)
        elif not str(path).startswith(str(qml_dir)):
            failures.append(f"{why} is not installed here: add its package to scripts/run-packages.txt")

    for path, names in owners(needed).items():
        if not names:
            failures.append(f"{reasons[path]}: no package owns {path}")
        elif not names & brought:
            failures.append(f"{reasons[path]} comes with {', '.join(sorted(names))}, "
                            f"which {'a fresh install of ' + sys.argv[6] if len(sys.argv) > 6 else 'scripts/run-packages.txt'} does not bring")

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        print(f"{len(failures)} failures")
        return 1
    print(f"run packages: {len(modules)} QML modules, {len(PLUGINS)} plugins, "
          f"{len(TRANSLATIONS)} translations and {len(DATA)} data files all come with scripts/run-packages.txt")
    return 0


if __name__ == "__main__":
    sys.exit(main())
