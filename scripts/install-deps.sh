#!/usr/bin/env bash
# Installs everything Orvanta builds, links and tests with, from Debian 12 packages only.
# Idempotent: when every package is already present it returns after one dpkg query.
set -euo pipefail

# clang 14 checks on every run that the fuzz build still compiles (scripts/clang-check.sh)
# and links, with clang's libFuzzer and sanitizer runtimes (scripts/fuzz-link-check.sh);
# lld links.
BUILD=(cmake ninja-build g++ ccache pkg-config git swig clang-14 libclang-rt-14-dev lld)

LIBS=(
  libdcmtk-dev zlib1g-dev libpng-dev libjpeg-dev libtiff-dev liblzma-dev
  libboost-dev libboost-filesystem-dev libboost-system-dev libboost-thread-dev libboost-locale-dev
  libboost-program-options-dev
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us libhdf5-dev libglfw3-dev libfreetype-dev
  libcurl4-openssl-dev libssl-dev libleveldb-dev libjsoncpp-dev nlohmann-json3-dev libpugixml-dev
  libxxhash-dev libsqlite3-dev liblz4-dev libblosc-dev libnng-dev libimgui-dev libstb-dev
  libeigen3-dev libglm-dev libtinygltf-dev libutfcpp-dev fonts-dejavu-core fonts-dejavu-extra
  libocct-data-exchange-dev libocct-modeling-algorithms-dev libocct-foundation-dev
  libopenal-dev libavcodec-dev libavformat-dev libavutil-dev libswresample-dev libswscale-dev
  libopenjp2-7-dev python3-dev python3-numpy
  libgl-dev libegl-dev libx11-dev valgrind python3-glad libinsighttoolkit5-dev elastix
)

TEST=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri mesa-utils libglu1-mesa-dev apitrace apitrace-tracers glslang-tools imagemagick libembree-dev
  python3-lz4 python3-xxhash python3-plyvel python3-nacl python3-h5py python3-tifffile python3-pydicom python3-nibabel
  python3-zarr python3-numcodecs neuron python3-neuron python3-scipy python3-networkx python3-skimage x11-utils
  python3-numpy unzip zip p7zip-full libarchive-tools hdf5-tools libtiff-tools xxhash dcmtk
  libxml2-utils xdg-utils fonts-font-awesome locales xdg-user-dirs binutils diffutils coreutils procps fonts-dejavu-core strace
  libopenjp2-tools libjpeg-turbo-progs pngcheck python3-pil jq python3-png curl
  mono-mcs mono-runtime
  orthanc libgdcm-tools openssl python3-blosc
  python3-skimage python3-open3d assimp-utils
  x11-utils xdotool python3-xlib zenity
  sphinxbase-utils nodejs espeak-ng sox ffmpeg
  python3-vtk9 linux-perf
  gemmi python3-gemmi gemmi-dev tao-pegtl-dev
  tshark nng-utils util-linux
  python3-botocore
)

# Only for fuzzing (scripts/fuzz.sh passes --fuzz): nothing more at present.
FUZZ=()

ALL=("${BUILD[@]}" "${LIBS[@]}" "${TEST[@]}")
if [ "${1:-}" = "--fuzz" ]; then ALL+=("${FUZZ[@]}"); fi

# One dpkg query for all: packages it does not list as installed are missing.
installed="$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${ALL[@]}" 2>/dev/null | awk '$2 == "installed" {print $1}' || true)"
missing=()
for p in "${ALL[@]}"; do
  grep -qx -- "$p" <<<"$installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${#missing[@]} package(s): ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  # sudo drops the caller's environment: the frontend goes on the command itself, so that no
  # package asks a question (wireshark-common's capture-group question keeps its default, no).
  APT=($SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900)
  "${APT[@]}" update -qq
  "${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Tests format numbers under a German locale to prove the C locale is used.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  $SUDO locale-gen >/dev/null
fi
# The storage tests' S3-compatible server, which checks request signatures: s3rver from the
# npm registry (Debian has none), pinned, in a folder of its own.
S3RVER_DIR=/usr/local/lib/orvanta-npm
if [ ! -x "$S3RVER_DIR/node_modules/.bin/s3rver" ]; then
  mkdir -p "$S3RVER_DIR"
  npm install --no-audit --no-fund --silent --prefix "$S3RVER_DIR" s3rver@3.7.1 >/dev/null
fi
echo "install-deps: all dependencies present"
