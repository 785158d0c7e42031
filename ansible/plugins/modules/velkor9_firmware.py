#!/usr/bin/python
# -*- coding: utf-8 -*-
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: velkor9_firmware
short_description: Bring a VQ-VELKOR9 unit to the firmware of an image file
description:
  - Compares the firmware version and release date the unit runs with those in the header of the image
    file (C(vqctl flash --dry-run)), and writes the image (C(vqctl flash)) only when they differ.
  - A unit found in its boot loader runs no firmware; the image is written, which recovers it.
  - vqctl reads the version back once the unit runs again; the task fails with vqctl's message when any
    step fails.
version_added: 1.2.0
extends_documentation_fragment:
  - vq.velkor9.velkor9
options:
  image:
    description:
      - The firmware image file (C(.vqf)) on the host the task runs on.
    type: path
    required: true
  force:
    description:
      - Write an image whose header names another model than VQ-VELKOR9.
    type: bool
    default: false
  timeout:
    description:
      - Seconds vqctl looks for the unit, and waits for its restart after the write.
      - Left out, vqctl's own default applies (120).
    type: int
attributes:
  check_mode:
    support: full
    details: Only the comparison runs; C(changed) says whether the image would be written.
"""

EXAMPLES = r"""
- name: Bring the unit to firmware 2.00
  vq.velkor9.velkor9_firmware:
    image: /srv/firmware/velkor9-2.00.vqf
    link: tcp
    host: 192.168.1.100

- name: Copy the image to the site PC first, then write it over the USB serial port
  block:
    - ansible.builtin.copy:
        src: files/velkor9-2.00.vqf
        dest: /var/tmp/velkor9-2.00.vqf
    - vq.velkor9.velkor9_firmware:
        image: /var/tmp/velkor9-2.00.vqf
        port: [usb:A10K3ZQ]
"""

RETURN = r"""
before:
  description: The firmware the unit ran before the task.
  returned: always, once the unit was found
  type: dict
  contains:
    version:
      description: Its version, empty for a unit in its boot loader.
      type: str
      sample: "1.02"
    date:
      description: Its release date, empty for a unit in its boot loader.
      type: str
      sample: 2026/11/30
    mode:
      description: C(application), or C(boot loader) for a unit whose last update did not end.
      type: str
      sample: application
image:
  description: The version and release date in the image file's header.
  returned: always, once the unit was found
  type: dict
  sample: {"version": "2.00", "date": "2026/12/01"}
after:
  description: The version and release date the unit reported after the write.
  returned: when the image was written
  type: dict
  sample: {"version": "2.00", "date": "2026/12/01"}
"""

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vq.velkor9.plugins.module_utils.velkor9 import (
    LINK_ARGUMENT_SPEC,
    fail_run,
    run_vqctl,
)

ARGUMENT_SPEC = dict(LINK_ARGUMENT_SPEC)
ARGUMENT_SPEC.update(
    image=dict(type="path", required=True),
    force=dict(type="bool", default=False),
    timeout=dict(type="int"),
)


def flash_arguments(params):
    args = ["flash", os.path.abspath(params["image"])]
    if params["force"]:
        args.append("--force")
    if params["timeout"] is not None:
        args += ["--timeout", str(params["timeout"])]
    return args


def main():
    module = AnsibleModule(argument_spec=ARGUMENT_SPEC, supports_check_mode=True)
    args = flash_arguments(module.params)

    # The dry run identifies the unit without a restart and reads the image's header as the write would.
    look = run_vqctl(module, args + ["--dry-run"])
    seen = look.event("before")
    if look.rc != 0 or seen is None:
        fail_run(module, look)
    before = dict(version=seen.get("version") or "", date=seen.get("date") or "", mode=seen.get("mode") or "")
    image = dict(version=seen.get("imageVersion") or "", date=seen.get("imageDate") or "")
    result = dict(before=before, image=image)
    if not image["version"] or not image["date"]:
        fail_run(module, look, msg="the image %s names no version or release date" % module.params["image"],
                 **result)
    runs_image = before["mode"] == "application" and (before["version"], before["date"]) == (
        image["version"], image["date"])
    if runs_image or module.check_mode:
        module.exit_json(changed=not runs_image, **result)

    write = run_vqctl(module, args)
    if write.rc != 0:
        fail_run(module, write, **result)
    done = write.event("after") or {}
    result["after"] = dict(version=done.get("version") or "", date=done.get("date") or "")
    module.exit_json(changed=True, **result)


if __name__ == "__main__":
    main()
