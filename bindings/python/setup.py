"""The wheel holds a native library, so it is tagged for one platform: the
tag comes from VEXA_WHEEL_PLATFORM (win32, win_amd64, manylinux_X_Y_x86_64 for
the newest glibc its libraries need), which bindings/python/build_wheel.py sets."""
import os

from setuptools import Distribution, setup
from wheel.bdist_wheel import bdist_wheel

PLATFORM_VARIABLE = 'VEXA_WHEEL_PLATFORM'


class NativeDistribution(Distribution):
    """Holds a native library: installed as platform-specific."""

    def has_ext_modules(self):
        return True


class PlatformWheel(bdist_wheel):
    def get_tag(self):
        # Pure Python over ctypes: any Python 3, no ABI, one platform.
        return 'py3', 'none', os.environ[PLATFORM_VARIABLE]


setup(distclass=NativeDistribution, cmdclass={'bdist_wheel': PlatformWheel})
