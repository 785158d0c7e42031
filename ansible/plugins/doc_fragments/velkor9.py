# -*- coding: utf-8 -*-
# The link options every module of the collection takes, documented once.
from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    DOCUMENTATION = r"""
options:
  link:
    description:
      - How the unit is reached from the host the task runs on.
      - C(usb) tries the USB serial ports (those named by C(port) first), C(rs232) a serial port, C(tcp) the
        unit's network port at C(host).
      - Left out, vqctl's own default applies (C(usb)).
    type: str
    choices: [usb, rs232, tcp]
  port:
    description:
      - Serial ports to try first, each a device path such as C(/dev/ttyUSB0) or C(usb:SERIAL) for the USB
        port with that serial number wherever it is plugged in.
    type: list
    elements: str
  host:
    description:
      - The unit's IPv4 address, with C(link=tcp).
    type: str
  tcp_port:
    description:
      - The unit's TCP port, with C(link=tcp). vqctl uses 23 when it is left out.
    type: int
  vqctl_path:
    description:
      - The vqctl program to run on the host the task runs on, a name looked up on C(PATH) or a path.
    type: str
    default: vqctl
notes:
  - The module runs vqctl on the host the task runs on, a Linux PC on the unit's network or serial line
    (or the control node, with C(delegate_to) and a local connection). Windows hosts are not supported.
  - All modules of the collection are in the action group C(vq.velkor9.velkor9), so C(module_defaults) can
    give them the link options once.
requirements:
  - vqctl of the same release as the collection, on the host the task runs on
"""
