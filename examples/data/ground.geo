{
	"Geometry": {
		"Polygon": {
			"Count": 1,
			"Shape": {
				"Size": 4
			}
		},
		"Vertex": {
			"Vector": {
				"x": -4.0,
				"y": 0.0,
				"z": -4.0
			},
			"Vector": {
				"x": 4.0,
				"y": 0.0,
				"z": -4.0
			},
			"Vector": {
				"x": 4.0,
				"y": 0.0,
				"z": 4.0
			},
			"Vector": {
				"x": -4.0,
				"y": 0.0,
				"z": 4.0
			}
		},
		"PrimitiveBinding": {
			"Index": {
				"value": 0
			},
			"Index": {
				"value": 3
			},
			"Index": {
				"value": 2
			},
			"Index": {
				"value": 1
			}
		},
		"VertexNormal": {
			"Vector": {
				"x": 0.0,
				"y": 1.0,
				"z": 0.0
			},
			"Vector": {
				"x": 0.0,
				"y": 1.0,
				"z": 0.0
			},
			"Vector": {
				"x": 0.0,
				"y": 1.0,
				"z": 0.0
			},
			"Vector": {
				"x": 0.0,
				"y": 1.0,
				"z": 0.0
			}
		},
		"UV": {
			"Set": {
				"UV": {
					"x": 0.0,
					"y": 0.0
				},
				"UV": {
					"x": 0.0,
					"y": 1.0
				},
				"UV": {
					"x": 1.0,
					"y": 1.0
				},
				"UV": {
					"x": 1.0,
					"y": 0.0
				}
			},
			"EmptySet": {},
			"EmptySet": {},
			"EmptySet": {}
		},
		"Materials": {
			"Material": {
				"Name": "@host/checker.mat"
			}
		}
	}
}