#!/usr/bin/env python3
"""The collection in ansible/ driven by ansible-playbook, with a local connection, against simulated units
on TCP loopback: a check-mode run sends nothing, the first run changes the units and they hold the values,
the second changes nothing, the firmware is written once, a unit that keeps a value it was sent fails its
own task and not the other host's; ansible-doc renders every module's documentation and it documents the
options the module takes; the collection's version is the project's.

  playbook_test.py VQCTL VQSIM
Exits 77 (skipped) without ansible-playbook and ansible-doc (apt-get install ansible-core).
"""
import json
import re
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
MODULES = ["velkor9_info", "velkor9_config", "velkor9_firmware"]
RUN_LIMIT = 600  # seconds: a hang guard for a loaded machine, never a measurement

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


class Unit:
    """One vqsim on 127.0.0.1, on a port the system chose."""

    def __init__(self, vqsim, work, name, extra):
        self.record = os.path.join(work, name + ".vqf")
        self.process = subprocess.Popen(
            [vqsim, "--mode", "app", "--restart-delay", "300", "--tcp", "127.0.0.1:0", "--record", self.record]
            + extra, stdout=subprocess.PIPE, text=True)
        self.port = None
        for line in self.process.stdout:
            if line.startswith("tcp: "):
                self.port = int(line.rsplit(":", 1)[1])
            if line.strip() == "ready":
                break
        if self.port is None:
            sys.exit("FAIL: vqsim %s did not start" % name)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)


class Suite:
    def __init__(self, vqctl, vqsim, work):
        self.vqctl = vqctl
        self.work = work
        collections = os.path.join(work, "collections")
        os.makedirs(os.path.join(collections, "ansible_collections", "vq"))
        os.symlink(os.path.join(ROOT, "ansible"), os.path.join(collections, "ansible_collections", "vq", "velkor9"))
        config = os.path.join(work, "ansible.cfg")
        open(config, "w").close()
        self.env = dict(os.environ, ANSIBLE_CONFIG=config, ANSIBLE_HOME=os.path.join(work, "home"),
                        ANSIBLE_COLLECTIONS_PATH=collections, ANSIBLE_LOCAL_TEMP=os.path.join(work, "tmp"),
                        ANSIBLE_REMOTE_TEMP=os.path.join(work, "tmp"), ANSIBLE_STDOUT_CALLBACK="json",
                        ANSIBLE_NOCOLOR="1", ANSIBLE_RETRY_FILES_ENABLED="0", ANSIBLE_DEPRECATION_WARNINGS="0")
        self.collections = collections
        self.units = {}
        self.units["alpha"] = Unit(vqsim, work, "alpha", [])
        self.units["beta"] = Unit(vqsim, work, "beta", [])
        # Routing to output 2 is answered as usual and not kept.
        self.units["gamma"] = Unit(vqsim, work, "gamma", ["--unheeded", "SPO 02SI"])
        self.image = os.path.join(work, "new.vqf")
        subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "make_demo_image"), self.image,
                        "--version", "2.00", "--date", "2026/12/01", "--size", "2048"], check=True)

    def stop(self):
        for unit in self.units.values():
            unit.stop()

    def playbook(self, hosts, *args, **extra):
        """Runs site.yml on the hosts; its exit status, the stats and every task's result per host."""
        variables = dict(vqctl=self.vqctl, **extra)
        for name, unit in self.units.items():
            variables[name + "_port"] = unit.port
        run = subprocess.run(["ansible-playbook", "-i", os.path.join(HERE, "inventory.yml"), "--limit",
                              ",".join(hosts), "-e", json.dumps(variables), os.path.join(HERE, "site.yml")]
                             + list(args), cwd=self.work, env=self.env, capture_output=True, text=True, timeout=RUN_LIMIT)
        try:
            report = json.loads(run.stdout)
        except ValueError:
            print(run.stdout + run.stderr)
            raise
        results = {host: {} for host in hosts}
        for play in report["plays"]:
            for task in play["tasks"]:
                for host, result in task["hosts"].items():
                    results[host][task["task"]["name"]] = result
                    if result.get("failed"):
                        print("     %s, %s: %s" % (host, task["task"]["name"], result.get("msg")))
        return run.returncode, report["stats"], results

    def saved(self, name):
        """The unit's settings as vqctl config save reads them."""
        path = os.path.join(self.work, name + "-saved.json")
        unit = self.units[name]
        run = subprocess.run([self.vqctl, "config", "save", path, "--link", "tcp", "--host", "127.0.0.1",
                              "--tcp-port", str(unit.port)], cwd=self.work, capture_output=True, text=True,
                             timeout=RUN_LIMIT)
        if run.returncode != 0:
            sys.exit("FAIL: config save of %s: %s" % (name, run.stderr))
        with open(path) as f:
            config = json.load(f)
        os.remove(path)
        return config

    def recorded(self, name):
        """The version and date of the last image the unit received, or None."""
        meta = self.units[name].record + ".meta"
        if not os.path.exists(meta):
            return None
        with open(meta) as f:
            return dict(line.strip().split("=", 1) for line in f if "=" in line)


def documented_options(options):
    return {name: documented_options(o.get("suboptions") or {}) for name, o in options.items()}


def specified_options(spec):
    return {name: specified_options(o.get("options") or {}) for name, o in spec.items()}


def ansible_python():
    """The Python ansible-playbook runs with, the one that can import ansible's module code."""
    with open(shutil.which("ansible-playbook")) as f:
        first = f.readline()
    words = first[2:].split() if first.startswith("#!") else []
    if not words:
        return sys.executable
    return shutil.which(words[1]) if os.path.basename(words[0]) == "env" else words[0]


def module_options(suite, module):
    """The options the module's argument spec takes, read by importing it as Ansible would."""
    code = ("import json, sys; sys.path.insert(0, sys.argv[1]); "
            "m = __import__('ansible_collections.vq.velkor9.plugins.modules.' + sys.argv[2], fromlist=['x']); "
            "print(json.dumps(m.ARGUMENT_SPEC, default=str))")
    run = subprocess.run([ansible_python(), "-c", code, suite.collections, module], capture_output=True, text=True)
    if run.returncode != 0:
        return run.stderr
    return specified_options(json.loads(run.stdout))


def test_documentation(suite):
    """Each module's page renders, and it documents exactly the options (and suboptions) the module takes."""
    for module in MODULES:
        name = "vq.velkor9." + module
        page = subprocess.run(["ansible-doc", name], cwd=suite.work, env=suite.env, capture_output=True, text=True)
        check(page.returncode == 0 and "OPTIONS" in page.stdout and "tcp_port" in page.stdout
              and "RETURN VALUES" in page.stdout, "ansible-doc %s renders (%s)" % (name, page.stderr.strip()))
        listed = subprocess.run(["ansible-doc", "--json", name], cwd=suite.work, env=suite.env, capture_output=True,
                                text=True)
        if not check(listed.returncode == 0, "ansible-doc --json %s" % name):
            continue
        doc = json.loads(listed.stdout)[name]["doc"]
        check(documented_options(doc["options"]) == module_options(suite, module),
              "%s documents the options it takes" % module)


def test_version():
    """The collection's version is the project's: its modules rely on the vqctl of the same release."""
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        project = re.search(r"project\(\S+ VERSION (\S+)", f.read()).group(1)
    with open(os.path.join(ROOT, "ansible", "galaxy.yml")) as f:
        collection = re.search(r"^version: *(\S+)", f.read(), re.M).group(1)
    check(collection == project, "galaxy.yml's version %s is the project's %s" % (collection, project))


# What the play gives each unit (inventory.yml, site.yml), as config save writes it.
WANTED = {
    "alpha": {"unitName": "North-1", "outputs": {1: {"input": 3}, 2: {"input": 3, "videoMode": "dvi"},
                                                 8: {"input": 1, "dbg": "on", "catPower": "off"}}},
    "beta": {"unitName": "South-1", "outputs": {1: {"input": 7}, 4: {"input": 2}}},
}
WANTED_EVERYWHERE = {"inputs": {2: {"edid": {"source": "builtin", "number": 3}},
                                5: {"edid": {"source": "builtin", "number": 7}}},
                     "system": {"frontPanel": "off", "irSource": "sensor"}}


def facts(results):
    return results.get("Read the unit", {}).get("ansible_facts", {}).get("velkor9", {})


def holds_wanted(config, name):
    wanted = WANTED[name]
    ok = config["unitName"] == wanted["unitName"]
    for number, values in wanted["outputs"].items():
        ok = ok and all(config["outputs"][number - 1][k] == v for k, v in values.items())
    for number, values in WANTED_EVERYWHERE["inputs"].items():
        ok = ok and all(config["inputs"][number - 1][k] == v for k, v in values.items())
    return ok and all(config["system"][k] == v for k, v in WANTED_EVERYWHERE["system"].items())


def test_runs(suite):
    hosts = ["alpha", "beta"]
    before = {name: suite.saved(name) for name in hosts}

    rc, stats, results = suite.playbook(hosts, "--check", "--diff", image=suite.image)
    check(rc == 0, "check mode: the play succeeds")
    for name in hosts:
        check(results[name].get("Routing, EDIDs, name and front panel", {}).get("changed") is True
              and results[name].get("Firmware", {}).get("changed") is True, "check mode: %s would change" % name)
        check(suite.saved(name) == before[name], "check mode: %s holds its settings as before" % name)
        check(suite.recorded(name) is None, "check mode: no image was written into %s" % name)

    rc, stats, results = suite.playbook(hosts, "--diff", image=suite.image)
    check(rc == 0, "first run: the play succeeds")
    for name in hosts:
        configured = results[name].get("Routing, EDIDs, name and front panel", {})
        check(configured.get("changed") is True, "first run: %s changed" % name)
        check("outputs.1.input: 1\n" in configured.get("diff", {}).get("before", "")
              and "outputs.1.input: %d\n" % WANTED[name]["outputs"][1]["input"] in configured["diff"]["after"],
              "first run: the diff shows %s's routing before and after" % name)
        check(holds_wanted(suite.saved(name), name), "first run: %s holds the values" % name)
        check(results[name].get("Firmware", {}).get("changed") is True
              and suite.recorded(name) == {"version": "2.00", "date": "2026/12/01"},
              "first run: %s received the image" % name)
        check(facts(results[name]).get("firmware") == "Ver1.02",
              "first run: %s's facts name the firmware it ran" % name)
        if suite.recorded(name):
            os.remove(suite.units[name].record + ".meta")

    rc, stats, results = suite.playbook(hosts, image=suite.image)
    check(rc == 0, "second run: the play succeeds")
    for name in hosts:
        check(stats[name]["changed"] == 0, "second run: nothing changed on %s" % name)
        check(suite.recorded(name) is None, "second run: no image was written into %s" % name)
        check(facts(results[name]).get("firmware") == "Ver2.00",
              "second run: %s's facts name the new firmware" % name)


def test_unit_that_keeps_a_value(suite):
    """gamma answers routing to output 2 as usual and keeps its old input: its task fails, alpha's does not."""
    settings = os.path.join(suite.work, "route.json")
    with open(settings, "w") as f:
        json.dump({"format": "vqctl-config", "version": 1, "outputs": [{"output": 2, "input": 6}]}, f)
    rc, stats, results = suite.playbook(["alpha", "gamma"], settings_file=settings)
    check(rc != 0, "a failed host fails the play")
    check(stats["alpha"]["failures"] == 0 and stats["alpha"]["changed"] == 1,
          "alpha's task changes its unit and succeeds")
    check(suite.saved("alpha")["outputs"][1]["input"] == 6, "alpha holds the new route")
    failed = results["gamma"].get("The settings of a file", {})
    check(stats["gamma"]["failures"] == 1 and failed.get("failed") is True and "outputs.2.input" in failed["msg"],
          "gamma's task fails, naming the value it did not take (%s)" % failed.get("msg"))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    for tool in ("ansible-playbook", "ansible-doc"):
        if shutil.which(tool) is None:
            print("SKIPPED: %s is missing (apt-get install ansible-core)" % tool)
            return 77
    vqctl, vqsim = (os.path.abspath(p) for p in sys.argv[1:])
    work = tempfile.mkdtemp(prefix="vq-ansible-")
    suite = Suite(vqctl, vqsim, work)
    try:
        test_version()
        test_documentation(suite)
        test_runs(suite)
        test_unit_that_keeps_a_value(suite)
    finally:
        suite.stop()
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
