// xenon profile
