#!/bin/sh
# Installs the Debian packages the build and the tests need; does nothing
# when all of them are present.
set -e
# slurmctld, slurmd, slurm-client and munge: the one-node cluster of the
# Slurm test; parallel: the README's example of match jobs on one machine.
PACKAGES="cmake g++ make libgtest-dev libdivsufsort-dev libisal-dev pkg-config clang libclang-rt-14-dev valgrind man-db groff-base
  slurmctld slurmd slurm-client munge parallel"
missing=""
for p in $PACKAGES $EXTRA_PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q $missing
