// The build tree's precompiled test headers are made for this file.
