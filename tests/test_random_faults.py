"""Random calls against random faulty replies, each seed in its own process.

A controller lock left held would hang the process instead of failing, so the
run happens in a subprocess bounded by a time-out (and by faulthandler inside).
"""
import subprocess
import sys
from pathlib import Path

import pytest

SCRIPT = Path(__file__).resolve().parent / "random" / "fault_run.py"


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_random_faults_leave_the_controller_sound(seed):
    result = subprocess.run(
        [sys.executable, str(SCRIPT), "--seed", str(seed), "--calls", "250", "--watchdog", "200"],
        capture_output=True, text=True, timeout=240)
    assert result.returncode == 0, result.stdout[-3000:] + result.stderr[-3000:]
    assert "all sound" in result.stdout
