{
	"Geometry": {
		"Polygon": {
			"Count": 6,
			"Shape": {
				"Size": 4
			},
			"Shape": {
				"Size": 4
			},
			"Shape": {
				"Size": 4
			},
			"Shape": {
				"Size": 4
			},
			"Shape": {
				"Size": 4
			},
			"Shape": {
				"Size": 4
			}
		},
		"Vertex": {
			"Vector": {
				"x": -0.75,
				"y": 0.0,
				"z": -0.75
			},
			"Vector": {
				"x": 0.75,
				"y": 0.0,
				"z": -0.75
			},
			"Vector": {
				"x": -0.75,
				"y": 1.5,
				"z": -0.75
			},
			"Vector": {
				"x": 0.75,
				"y": 1.5,
				"z": -0.75
			},
			"Vector": {
				"x": -0.75,
				"y": 0.0,
				"z": 0.75
			},
			"Vector": {
				"x": 0.75,
				"y": 0.0,
				"z": 0.75
			},
			"Vector": {
				"x": -0.75,
				"y": 1.5,
				"z": 0.75
			},
			"Vector": {
				"x": 0.75,
				"y": 1.5,
				"z": 0.75
			}
		},
		"PrimitiveBinding": {
			"Index": {
				"value": 0
			},
			"Index": {
				"value": 2
			},
			"Index": {
				"value": 3
			},
			"Index": {
				"value": 1
			},
			"Index": {
				"value": 5
			},
			"Index": {
				"value": 7
			},
			"Index": {
				"value": 6
			},
			"Index": {
				"value": 4
			},
			"Index": {
				"value": 4
			},
			"Index": {
				"value": 6
			},
			"Index": {
				"value": 2
			},
			"Index": {
				"value": 0
			},
			"Index": {
				"value": 1
			},
			"Index": {
				"value": 3
			},
			"Index": {
				"value": 7
			},
			"Index": {
				"value": 5
			},
			"Index": {
				"value": 2
			},
			"Index": {
				"value": 6
			},
			"Index": {
				"value": 7
			},
			"Index": {
				"value": 3
			},
			"Index": {
				"value": 4
			},
			"Index": {
				"value": 0
			},
			"Index": {
				"value": 1
			},
			"Index": {
				"value": 5
			}
		},
		"VertexNormal": {
			"Vector": {
				"x": 0.0,
				"y": 0.0,
				"z": -1.0
			},
			"Vector": {
				"x": 0.0,
				"y": 0.0,
				"z": -1.0
			},
			"Vector": {
				"x": 0.0,
				"y": 0.0,
				"z": -1.0
			},
			"Vector": {
				"x": 0.0,
				"y": 0.0,
				"z": -1.0
			},
			"Vector": {
				"x": 0.0,
				"y": 0.0,
				"z": 1.0
			},
			"Vector": {
				"x": 0.0,
				"y": 0.0,
				"z": 1.0
			},
			"Vector": {
				"x": 0.0,
				"y": 0.0,
				"z": 1.0
			},
			"Vector": {
				"x": 0.0,
				"y": 0.0,
				"z": 1.0
			},
			"Vector": {
				"x": -1.0,
				"y": 0.0,
				"z": 0.0
			},
			"Vector": {
				"x": -1.0,
				"y": 0.0,
				"z": 0.0
			},
			"Vector": {
				"x": -1.0,
				"y": 0.0,
				"z": 0.0
			},
			"Vector": {
				"x": -1.0,
				"y": 0.0,
				"z": 0.0
			},
			"Vector": {
				"x": 1.0,
				"y": 0.0,
				"z": 0.0
			},
			"Vector": {
				"x": 1.0,
				"y": 0.0,
				"z": 0.0
			},
			"Vector": {
				"x": 1.0,
				"y": 0.0,
				"z": 0.0
			},
			"Vector": {
				"x": 1.0,
				"y": 0.0,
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
			},
			"Vector": {
				"x": 0.0,
				"y": 1.0,
				"z": 0.0
			},
			"Vector": {
				"x": 0.0,
				"y": -1.0,
				"z": 0.0
			},
			"Vector": {
				"x": 0.0,
				"y": -1.0,
				"z": 0.0
			},
			"Vector": {
				"x": 0.0,
				"y": -1.0,
				"z": 0.0
			},
			"Vector": {
				"x": 0.0,
				"y": -1.0,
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
					"y": 0.5
				},
				"UV": {
					"x": 0.5,
					"y": 0.5
				},
				"UV": {
					"x": 0.5,
					"y": 0.0
				},
				"UV": {
					"x": 0.0,
					"y": 0.0
				},
				"UV": {
					"x": 0.0,
					"y": 0.5
				},
				"UV": {
					"x": 0.5,
					"y": 0.5
				},
				"UV": {
					"x": 0.5,
					"y": 0.0
				},
				"UV": {
					"x": 0.0,
					"y": 0.0
				},
				"UV": {
					"x": 0.0,
					"y": 0.5
				},
				"UV": {
					"x": 0.5,
					"y": 0.5
				},
				"UV": {
					"x": 0.5,
					"y": 0.0
				},
				"UV": {
					"x": 0.0,
					"y": 0.0
				},
				"UV": {
					"x": 0.0,
					"y": 0.5
				},
				"UV": {
					"x": 0.5,
					"y": 0.5
				},
				"UV": {
					"x": 0.5,
					"y": 0.0
				},
				"UV": {
					"x": 0.0,
					"y": 0.0
				},
				"UV": {
					"x": 0.0,
					"y": 0.5
				},
				"UV": {
					"x": 0.5,
					"y": 0.5
				},
				"UV": {
					"x": 0.5,
					"y": 0.0
				},
				"UV": {
					"x": 0.0,
					"y": 0.0
				},
				"UV": {
					"x": 0.0,
					"y": 0.5
				},
				"UV": {
					"x": 0.5,
					"y": 0.5
				},
				"UV": {
					"x": 0.5,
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