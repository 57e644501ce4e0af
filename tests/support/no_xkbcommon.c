/* A library named as xkbcommon that holds none of its functions: a run with it first on the
   library path has no usable keyboard library. */
int zova_no_xkbcommon;
