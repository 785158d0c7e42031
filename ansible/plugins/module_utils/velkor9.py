# -*- coding: utf-8 -*-
# Running vqctl from a module: its link options, the run itself and reading its JSON lines.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os
import re

# The link options of every module; doc_fragments/velkor9.py documents them.
LINK_ARGUMENT_SPEC = dict(
    link=dict(type="str", choices=["usb", "rs232", "tcp"]),
    port=dict(type="list", elements="str"),
    host=dict(type="str"),
    tcp_port=dict(type="int"),
    vqctl_path=dict(type="str", default="vqctl"),
)


def link_arguments(params):
    """The vqctl options that reach the unit the module's parameters name."""
    args = []
    if params.get("link"):
        args += ["--link", params["link"]]
    for port in params.get("port") or []:
        args += ["--port", port]
    if params.get("host"):
        args += ["--host", params["host"]]
    if params.get("tcp_port") is not None:
        args += ["--tcp-port", str(params["tcp_port"])]
    return args


def snake_case(name):
    """unitName -> unit_name: vqctl's JSON keys as Ansible's facts and results name them."""
    return re.sub(r"(?<=[a-z0-9])([A-Z])", r"_\1", name).lower()


class VqctlRun(object):
    """One finished vqctl run: its exit status, output and the JSON objects it printed, in order."""

    def __init__(self, rc, stdout, stderr, command):
        self.rc = rc
        self.stdout = stdout
        self.stderr = stderr
        self.command = command
        self.events = []
        for line in stdout.splitlines():
            line = line.strip()
            if not line.startswith("{"):
                continue
            try:
                value = json.loads(line)
            except ValueError:
                continue
            if isinstance(value, dict):
                self.events.append(value)

    def event(self, name):
        """The last object with this "event", or None."""
        for value in reversed(self.events):
            if value.get("event") == name:
                return value
        return None

    def message(self):
        """What vqctl said went wrong: its error event, else its last line on stderr or stdout."""
        error = self.event("error")
        if error and error.get("text"):
            return error["text"]
        for text in (self.stderr, self.stdout):
            lines = [line for line in text.splitlines() if line.strip()]
            if lines:
                return re.sub(r"^vqctl: ", "", lines[-1].strip())
        return "vqctl ended with exit status %d and said nothing" % self.rc


def vqctl_program(module):
    """The vqctl to run: vqctl_path as given when it names a file, else looked up on PATH."""
    path = module.params["vqctl_path"]
    if os.sep in path:
        if not os.access(path, os.X_OK):
            module.fail_json(msg="vqctl_path %s is no program this host can run" % path)
        return path
    return module.get_bin_path(path, required=True)


def run_vqctl(module, verb_args):
    """Runs vqctl VERB... --json with the module's link options; never through a shell.

    vqctl reads and writes its settings file in the folder it runs in, and a flash reconnects to the unit
    that file names: tasks of several hosts running at once on one PC would reach each other's units. Each
    run has the module's own temporary folder instead, and the link options say where the unit is.
    """
    command = [vqctl_program(module)] + list(verb_args) + ["--json"] + link_arguments(module.params)
    rc, stdout, stderr = module.run_command(command, cwd=module.tmpdir, environ_update={"LC_ALL": "C.UTF-8"})
    return VqctlRun(rc, stdout, stderr, command)


def fail_run(module, run, msg=None, **result):
    """Fails the task with vqctl's own message (or msg), its exit status and output."""
    module.fail_json(msg=msg or run.message(), rc=run.rc, cmd=run.command, stdout=run.stdout, stderr=run.stderr,
                     **result)
