#!/usr/bin/python
# -*- coding: utf-8 -*-
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: velkor9_config
short_description: Bring a VQ-VELKOR9 unit to the settings given
description:
  - Reads the unit's settings, compares them with those given, and sends only the ones that differ
    (C(vqctl config apply)). Each value sent is confirmed from the unit's next status.
  - The settings come from the module's parameters or from a file (C(src)); any setting left out is left
    as the unit holds it.
  - C(changed) is true only when a value was sent; in check mode, when one would be sent.
  - The task fails when the unit does not take a value, naming it.
version_added: 1.2.0
extends_documentation_fragment:
  - vq.velkor9.velkor9
options:
  src:
    description:
      - A settings file on the host the task runs on, as C(vqctl config save) writes it; any setting may be
        left out of it. Its C(device), C(firmware) and C(network.mac) are neither compared nor sent.
      - Not together with the settings given as parameters.
    type: path
  unit_name:
    description:
      - The unit's name, ASCII, at most 16 bytes.
    type: str
  network:
    description:
      - The unit's network settings; those left out stay as they are.
      - A change is applied at once, and the unit then listens at its new address and port.
    type: dict
    suboptions:
      ip:
        description: The IPv4 address.
        type: str
      mask:
        description: The subnet mask.
        type: str
      gateway:
        description: The gateway's IPv4 address.
        type: str
      tcp_port:
        description: The TCP port the unit listens on.
        type: int
  no_network:
    description:
      - Leave the unit's network settings as they are, whatever C(network) or C(src) give.
    type: bool
    default: false
  inputs:
    description:
      - The EDID of inputs, any of the eight, each named by its number.
    type: list
    elements: dict
    suboptions:
      input:
        description: The input's number, 1 to 8.
        type: int
        required: true
      edid:
        description: The EDID the input offers.
        type: dict
        required: true
        suboptions:
          source:
            description:
              - C(builtin) for one of the unit's built-in EDIDs, C(hdmi) or C(cat) for the one copied from
                that output's HDMI or CAT5e/6 sink.
            type: str
            choices: [builtin, hdmi, cat]
            required: true
          number:
            description: The built-in EDID's number, or the output's number (1 to 8).
            type: int
            required: true
  outputs:
    description:
      - Routing and settings of outputs, any of the eight, each named by its number; settings left out of an
        entry stay as they are.
    type: list
    elements: dict
    suboptions:
      output:
        description: The output's number, 1 to 8.
        type: int
        required: true
      input:
        description: The input routed to it, 1 to 8.
        type: int
      video_mode:
        description: Its video mode.
        type: str
        choices: [auto, dvi, bypass]
      dbg:
        description: Its DBG switch.
        type: bool
      cat_power:
        description: Power over its CAT5e/6 link.
        type: bool
  system:
    description:
      - The unit's system settings; those left out stay as they are.
    type: dict
    suboptions:
      power:
        description: The unit's power.
        type: bool
      front_panel:
        description: The front panel's keys.
        type: bool
      ir_source:
        description: Where the unit takes infrared commands from.
        type: str
        choices: [wired, sensor]
attributes:
  check_mode:
    support: full
    details: The unit is read and compared; nothing is sent.
  diff_mode:
    support: full
    details: Each setting that differs, as the unit holds it and as it is given.
"""

EXAMPLES = r"""
- name: Route input 3 to outputs 1 and 2, give input 3 built-in EDID 2
  vq.velkor9.velkor9_config:
    link: tcp
    host: 192.168.1.100
    outputs:
      - {output: 1, input: 3}
      - {output: 2, input: 3, video_mode: dvi}
    inputs:
      - {input: 3, edid: {source: builtin, number: 2}}

- name: Name the unit and lock its front panel
  vq.velkor9.velkor9_config:
    unit_name: Hall-B
    system:
      front_panel: false

- name: Bring the unit to a saved settings file, its network left alone
  vq.velkor9.velkor9_config:
    src: /srv/velkor9/hall-b.json
    no_network: true
"""

RETURN = r"""
changes:
  description: The settings that differed, as the unit held them and as given; in check mode, those that would
    be sent. Fields are named as in the settings file, ports by number (C(outputs.2.input), C(inputs.1.edid),
    C(system.power)).
  returned: always, once the unit was read
  type: list
  elements: dict
  sample: [{"field": "outputs.2.input", "before": 2, "after": 5}]
not_taken:
  description: The settings the unit still holds otherwise after they were sent.
  returned: always, once the unit was read
  type: list
  elements: dict
  sample: []
network:
  description: What became of the network settings, as vqctl says it.
  returned: when vqctl says something of them
  type: str
"""

import json
import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vq.velkor9.plugins.module_utils.velkor9 import (
    LINK_ARGUMENT_SPEC,
    fail_run,
    run_vqctl,
)

FILE_FORMAT = "vqctl-config"
FILE_VERSION = 1

# The settings given as parameters; each one's key in the settings file.
NETWORK_KEYS = dict(ip="ip", mask="mask", gateway="gateway", tcp_port="tcpPort")
OUTPUT_KEYS = dict(input="input", video_mode="videoMode", dbg="dbg", cat_power="catPower")
SYSTEM_KEYS = dict(power="power", front_panel="frontPanel", ir_source="irSource")
SETTINGS = ["unit_name", "network", "inputs", "outputs", "system"]

ARGUMENT_SPEC = dict(LINK_ARGUMENT_SPEC)
ARGUMENT_SPEC.update(
    src=dict(type="path"),
    unit_name=dict(type="str"),
    network=dict(type="dict", options=dict(
        ip=dict(type="str"),
        mask=dict(type="str"),
        gateway=dict(type="str"),
        tcp_port=dict(type="int"),
    )),
    no_network=dict(type="bool", default=False),
    inputs=dict(type="list", elements="dict", options=dict(
        input=dict(type="int", required=True),
        edid=dict(type="dict", required=True, options=dict(
            source=dict(type="str", choices=["builtin", "hdmi", "cat"], required=True),
            number=dict(type="int", required=True),
        )),
    )),
    outputs=dict(type="list", elements="dict", options=dict(
        output=dict(type="int", required=True),
        input=dict(type="int"),
        video_mode=dict(type="str", choices=["auto", "dvi", "bypass"]),
        dbg=dict(type="bool"),
        cat_power=dict(type="bool"),
    )),
    system=dict(type="dict", options=dict(
        power=dict(type="bool"),
        front_panel=dict(type="bool"),
        ir_source=dict(type="str", choices=["wired", "sensor"]),
    )),
)


def file_value(value):
    """A parameter's value as the settings file writes it: switches are "on" and "off"."""
    if isinstance(value, bool):
        return "on" if value else "off"
    return value


def given(part, keys):
    """The settings of a part that were given, under their keys in the file."""
    return dict((keys[name], file_value(value)) for name, value in part.items() if name in keys and value is not None)


def settings_file(params):
    """The settings given as parameters, as a settings file that leaves out all the others."""
    config = dict(format=FILE_FORMAT, version=FILE_VERSION)
    if params["unit_name"] is not None:
        config["unitName"] = params["unit_name"]
    if params["network"] is not None:
        config["network"] = given(params["network"], NETWORK_KEYS)
    if params["inputs"] is not None:
        config["inputs"] = [dict(input=i["input"], edid=dict(i["edid"])) for i in params["inputs"]]
    if params["outputs"] is not None:
        config["outputs"] = []
        for o in params["outputs"]:
            entry = dict(output=o["output"])
            entry.update(given(o, OUTPUT_KEYS))
            config["outputs"].append(entry)
    if params["system"] is not None:
        config["system"] = given(params["system"], SYSTEM_KEYS)
    return config


def shown(value):
    """A setting's value as a line of the diff shows it: an EDID as "builtin 2"."""
    if isinstance(value, dict):
        return " ".join(shown(v) for v in value.values())
    if isinstance(value, str):
        return value
    return json.dumps(value)


def diff_text(changes, side):
    return "".join("%s: %s\n" % (c.get("field"), shown(c.get(side))) for c in changes)


def main():
    module = AnsibleModule(
        argument_spec=ARGUMENT_SPEC,
        mutually_exclusive=[["src", name] for name in SETTINGS],
        required_one_of=[["src"] + SETTINGS],
        supports_check_mode=True,
    )
    params = module.params
    path = os.path.abspath(params["src"]) if params["src"] else None
    if path is None:
        path = os.path.join(module.tmpdir, "velkor9-settings.json")
        with open(path, "w") as out:
            json.dump(settings_file(params), out, indent=2)
        module.add_cleanup_file(path)

    args = ["config", "apply", path]
    if params["no_network"]:
        args.append("--no-network")
    if module.check_mode:
        args.append("--check")
    run = run_vqctl(module, args)

    applied = run.event("applied")
    if applied is None:
        fail_run(module, run)
    changes = applied.get("diff") or []
    not_taken = applied.get("notTaken") or []
    result = dict(changed=bool(applied.get("changed")), changes=changes, not_taken=not_taken)
    if applied.get("network"):
        result["network"] = applied["network"]
    if module._diff:
        unit = params["host"] or ", ".join(params["port"] or []) or "the unit"
        result["diff"] = dict(before=diff_text(changes, "before"), after=diff_text(changes, "after"),
                              before_header="%s as it was" % unit, after_header="%s as given" % unit)
    if run.rc != 0:
        named = [c.get("field") for c in not_taken] + list(applied.get("refused") or [])
        msg = run.message() + (": " + ", ".join(str(n) for n in named) if named else "")
        fail_run(module, run, msg=msg, **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
