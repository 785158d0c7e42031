#!/usr/bin/python
# -*- coding: utf-8 -*-
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: velkor9_info
short_description: Read a VQ-VELKOR9 unit's identity, firmware and mode
description:
  - Runs C(vqctl info) on the host the task runs on and returns what the unit reports about itself, as the
    fact C(velkor9) and as the result C(unit).
  - It only reads; the unit is not restarted and nothing is stored in it.
version_added: 1.2.0
extends_documentation_fragment:
  - vq.velkor9.velkor9
options: {}
attributes:
  check_mode:
    support: full
"""

EXAMPLES = r"""
- name: Read the unit on the site PC's first USB serial port
  vq.velkor9.velkor9_info:

- name: Read a unit over its network port, from the control node
  vq.velkor9.velkor9_info:
    link: tcp
    host: 192.168.1.100
  delegate_to: localhost

- name: Show the firmware it runs
  ansible.builtin.debug:
    msg: "{{ velkor9.unit_name }} runs {{ velkor9.firmware }} of {{ velkor9.release_date }}"
"""

RETURN = r"""
unit:
  description: The unit's identity as vqctl reports it; a key vqctl does not report is left out.
  returned: success
  type: dict
  contains:
    device:
      description: The device text, "MODEL:NAME".
      type: str
      sample: VERIV-MX88:Studio-A
    device_name:
      description: The model the unit reports.
      type: str
      sample: VERIV-MX88
    unit_name:
      description: The name stored in the unit.
      type: str
      sample: Studio-A
    boot_loader:
      description: The boot loader's version.
      type: str
      sample: Ver1.05
    firmware:
      description: The firmware version.
      type: str
      sample: Ver1.02
    fpga:
      description: The FPGA version.
      type: str
      sample: Ver2.1
    release_date:
      description: The firmware's release date.
      type: str
      sample: 2026/11/30
    mode:
      description: C(application) when the unit runs its firmware, C(boot loader) when an update did not end.
      type: str
      sample: application
    recovery:
      description: In the boot loader, the vqctl command that writes an image and so recovers the unit.
      type: str
      returned: when the unit is in its boot loader
      sample: vqctl flash IMAGE --link tcp --host 192.168.1.100
    found_on:
      description: The port or address the unit was found on.
      type: str
      sample: 192.168.1.100:23
ansible_facts:
  description: The same values as C(unit), under the fact C(velkor9).
  returned: success
  type: dict
  contains:
    velkor9:
      description: The unit's identity.
      type: dict
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vq.velkor9.plugins.module_utils.velkor9 import (
    LINK_ARGUMENT_SPEC,
    fail_run,
    run_vqctl,
    snake_case,
)

ARGUMENT_SPEC = dict(LINK_ARGUMENT_SPEC)


def main():
    module = AnsibleModule(argument_spec=ARGUMENT_SPEC, supports_check_mode=True)
    run = run_vqctl(module, ["info"])
    found = run.event("unit")
    if run.rc != 0 or found is None:
        fail_run(module, run)
    unit = dict((snake_case(key), value) for key, value in found.items() if key != "event")
    module.exit_json(changed=False, unit=unit, ansible_facts=dict(velkor9=unit))


if __name__ == "__main__":
    main()
