"""A first session with kestrix, against the virtual bus (no hardware needed).

Run from the repository root after `pip install .`:
    python examples/quickstart.py
"""
import math
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

import kestrix
from virtual_bus import VirtualBus

# A pseudo-terminal answered by two simulated XL330 servos, ids 1 and 2.
with VirtualBus(protocol="2", ids=(1, 2)) as bus:
    servos = kestrix.Xl330PyController(bus.port, 1_000_000, 0.1)

    print("ping 1:", servos.ping(1), " ping 3:", servos.ping(3))
    print("model number of 1:", servos.read_model_number(1))

    servos.write_torque_enable(1, True)
    servos.write_goal_position(1, math.pi / 2)
    print("goal position of 1 (rad):", servos.read_goal_position(1))
    print("goal position of 1 (raw):", servos.read_raw_goal_position(1))

    servos.sync_write_goal_position([1, 2], [0.0, -1.0])
    print("goal positions of 1 and 2:", servos.sync_read_goal_position([1, 2]))

    try:
        servos.read_present_position(7)
    except RuntimeError as error:
        print("servo 7 does not answer:", error)
