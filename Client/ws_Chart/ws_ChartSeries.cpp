// Price bar series of the chart engine.
