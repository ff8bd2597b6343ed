"""The companion programs' shared module: korvan's files and the work of
korvan-new and korvan-fit."""
