"""A service whose /dev is a folder the test fills: it runs in a private
mount namespace with that folder bound over /dev (and the few real devices
the service needs bound into it), so the test decides which /dev/ttyUSB*
and /dev/ttyACM* exist."""

FAKE_DEV = r'''
set -e
for f in null zero random urandom tty ptmx; do
  touch "$0/$f"; mount --bind "/dev/$f" "$0/$f"
done
mkdir -p "$0/pts"; mount --bind /dev/pts "$0/pts"
mount --rbind "$0" /dev
exec "$1"
'''


def fake_dev_prefix(dev_dir):
    """The argv prefix (Service(argv_prefix=...)) that runs the service with
    dev_dir as its /dev."""
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c", FAKE_DEV, dev_dir]
